// The widget of one window of ours: shows the window's surface and hands Qt's input, placement
// and minimizing to the window system. UI thread only.
#pragma once

#include "platform/window/Window.h"

#include <QWidget>

namespace platform::qt {

class QtWindowSystem;

class SurfaceWidget : public QWidget {
public:
    SurfaceWidget(QtWindowSystem& system, HWND window, QWidget* parent);
    // The window is gone: the widget stops reporting to the system.
    void Forget() { window = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Key(QKeyEvent* event, uint32_t message);
    void ReportPlacement();

    QtWindowSystem& system;
    HWND window; // null once the window is destroyed
};

// The rectangle of a widget as the window records keep it: relative to the parent, or on the
// screen for a top-level widget (client area).
RECT WidgetRect(const QWidget& widget);

} // namespace platform::qt
