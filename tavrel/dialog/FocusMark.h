// A thick frame in the highlight colour around the control that has the keyboard focus, so that
// a driver sees at a glance which button the keys act on. The frame is a widget of its own,
// drawn over the control's neighbours and transparent to taps; it follows its control into the
// control's parent, and when the control moves, changes size or hides.
//
// Threads: UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class FocusMark : public QWidget {
public:
    // thickness: pixels of the frame, outside the control's edge.
    FocusMark(QWidget* parent, int thickness);

    // Frames target; null, or a target that is not visible, hides the frame.
    void Follow(QWidget* target);
    QWidget* Target() const { return target; }
    int Thickness() const { return thickness; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Place();

    QPointer<QWidget> target;
    int thickness;
};
