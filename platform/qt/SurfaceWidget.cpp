// A window's widget: the surface blitted as QImage::Format_RGB16, Qt input as window messages.
#include "platform/qt/SurfaceWidget.h"

#include "platform/qt/KeyMap.h"
#include "platform/qt/QtWindowSystem.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace platform::qt {

RECT WidgetRect(const QWidget& widget)
{
    const QRect r = widget.geometry();
    return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

SurfaceWidget::SurfaceWidget(QtWindowSystem& system, HWND window, QWidget* parent)
    : QWidget(parent), system(system), window(window)
{
    // The surface covers the whole widget: Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void SurfaceWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    HBITMAP surface = window ? system.Surface(window) : nullptr;
    if (!surface) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    auto lock = surface->Lock();
    const QImage image(reinterpret_cast<const uchar*>(surface->Pixels()), surface->Width(), surface->Height(),
                       surface->Width() * 2, QImage::Format_RGB16);
    painter.drawImage(0, 0, image);
    // A widget larger than its surface (for a moment, while Qt resizes it) shows black beyond.
    if (width() > surface->Width()) {
        painter.fillRect(surface->Width(), 0, width() - surface->Width(), height(), Qt::black);
    }
    if (height() > surface->Height()) {
        painter.fillRect(0, surface->Height(), width(), height() - surface->Height(), Qt::black);
    }
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event)
{
    if (!window || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    system.Input(Message{window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x(), at.y())});
}

void SurfaceWidget::Key(QKeyEvent* event, uint32_t message)
{
    const WPARAM key = VirtualKeyFromQtKey(event->key());
    if (!window || key == 0) {
        event->ignore();
        return;
    }
    // A held key repeats its press only; its release comes once, when it is let go.
    if (message == WM_KEYUP && event->isAutoRepeat()) {
        return;
    }
    system.Input(Message{window, message, key, 1});
}

void SurfaceWidget::keyPressEvent(QKeyEvent* event) { Key(event, WM_KEYDOWN); }

void SurfaceWidget::keyReleaseEvent(QKeyEvent* event) { Key(event, WM_KEYUP); }

void SurfaceWidget::ReportPlacement()
{
    if (window) {
        system.WidgetPlaced(window, WidgetRect(*this));
    }
}

void SurfaceWidget::resizeEvent(QResizeEvent*) { ReportPlacement(); }

void SurfaceWidget::moveEvent(QMoveEvent*) { ReportPlacement(); }

void SurfaceWidget::changeEvent(QEvent* event)
{
    if (window && event->type() == QEvent::WindowStateChange && isWindow()) {
        system.WidgetMinimized(window, isMinimized());
    }
    QWidget::changeEvent(event);
}

void SurfaceWidget::closeEvent(QCloseEvent* event)
{
    // Closing a top-level window of ours is the window procedure's business.
    event->ignore();
    if (window) {
        system.Input(Message{window, WM_CLOSE, 0, 0});
    }
}

} // namespace platform::qt
