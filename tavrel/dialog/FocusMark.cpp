// The focus frame: placing it over its control and drawing it.
#include "tavrel/dialog/FocusMark.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

FocusMark::FocusMark(QWidget* parent, int thickness_) : QWidget(parent), thickness(std::max(1, thickness_))
{
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusMark::Follow(QWidget* next)
{
    if (next == target) {
        Place();
        return;
    }
    if (target) {
        target->removeEventFilter(this);
    }
    target = next;
    if (target) {
        target->installEventFilter(this);
    }
    Place();
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            Place();
            break;
        default:
            break;
        }
    }
    return false;
}

void FocusMark::Place()
{
    if (!target || !target->isVisible() || !target->parentWidget()) {
        hide();
        return;
    }
    if (parentWidget() != target->parentWidget()) {
        setParent(target->parentWidget()); // hides the frame until it is shown below
    }
    const int t = thickness;
    setGeometry(target->geometry().adjusted(-t, -t, t, t));
    raise();
    show();
    update();
}

void FocusMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::Highlight);
    const int t = thickness;
    // Four bars, so that the frame is exactly t pixels whatever the pen would round to.
    painter.fillRect(0, 0, width(), t, colour);
    painter.fillRect(0, height() - t, width(), t, colour);
    painter.fillRect(0, t, t, height() - 2 * t, colour);
    painter.fillRect(width() - t, t, t, height() - 2 * t, colour);
}
