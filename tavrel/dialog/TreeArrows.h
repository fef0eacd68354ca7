// The folder tree's marks for a closed and an open folder, drawn as large as the row allows. The
// style's own are a fixed few pixels, too small on a car's screen to see which folders have more
// inside (a tap anywhere on a folder's row opens it as well).
//
// Threads: UI thread.
#pragma once

#include <QProxyStyle>

class TreeArrows final : public QProxyStyle {
public:
    // On a new copy of the desktop's style (the one the application runs with), owned by the tree
    // it marks.
    explicit TreeArrows(QObject* owner);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
