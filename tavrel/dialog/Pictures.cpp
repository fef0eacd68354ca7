// Pictures drawn with QPainter: scalable shapes, so they stay sharp at any screen size.
#include "tavrel/dialog/Pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace Pictures {
namespace {

// These colours are shared by several pictures: kInk draws every outline pen, the lens ring and
// the logo text, and kFolderBack also fills the hourglass's sand.
const QColor kInk(0x20, 0x2a, 0x38);
const QColor kRecord(0xd3, 0x2f, 0x2f);
const QColor kFolderBack(0xd9, 0xa4, 0x1e);
const QColor kFolderFront(0xf5, 0xc8, 0x42);

// A camera lens with a recording dot: the mark of the logo and the icon.
void DrawMark(QPainter& painter, const QRectF& box)
{
    // The ring is a circle as wide as the box's shorter side, set at the box's left edge and
    // centred vertically. For example, an 80x64 box gives a 64-pixel ring starting at x 0.
    const qreal side = std::min(box.width(), box.height());
    const QRectF ring(box.left(), box.center().y() - side / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    painter.drawEllipse(ring);
    painter.setBrush(kRecord);
    // Insetting 22% on every side leaves a dot 56% of the ring's width, so a 64-pixel ring gets a
    // dot about 35.8 pixels across.
    painter.drawEllipse(ring.adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22));
}

// Every point is a fraction of side, so one set of shapes serves every size.
void DrawFolder(QPainter& painter, int side, bool open)
{
    const qreal s = side;
    // The pen widens with the picture but never drops below 1 pixel: side 16 gives 1, side 32
    // gives 2.
    painter.setPen(QPen(kInk, std::max<qreal>(1.0, s / 16.0)));
    // Back with its tab.
    QPainterPath back;
    back.moveTo(s * 0.06, s * 0.22);
    back.lineTo(s * 0.38, s * 0.22);
    back.lineTo(s * 0.46, s * 0.32);
    back.lineTo(s * 0.94, s * 0.32);
    back.lineTo(s * 0.94, s * 0.84);
    back.lineTo(s * 0.06, s * 0.84);
    back.closeSubpath();
    painter.setBrush(kFolderBack);
    painter.drawPath(back);
    // Front: flat when closed, tilted forward when open.
    QPainterPath front;
    if (open) {
        // When open, the front's top edge drops to 0.46 and runs from 0.20 to 0.98, while its
        // bottom runs from 0.06 to 0.84, so the front leans as a parallelogram.
        front.moveTo(s * 0.20, s * 0.46);
        front.lineTo(s * 0.98, s * 0.46);
        front.lineTo(s * 0.84, s * 0.84);
        front.lineTo(s * 0.06, s * 0.84);
    } else {
        front.moveTo(s * 0.06, s * 0.42);
        front.lineTo(s * 0.94, s * 0.42);
        front.lineTo(s * 0.94, s * 0.84);
        front.lineTo(s * 0.06, s * 0.84);
    }
    front.closeSubpath();
    painter.setBrush(kFolderFront);
    painter.drawPath(front);
}

void DrawHourglass(QPainter& painter, int side)
{
    const qreal s = side;
    // This pen is slightly heavier than the folder's (s/14 against s/16), with the same 1-pixel
    // floor.
    painter.setPen(QPen(kInk, std::max<qreal>(1.0, s / 14.0)));
    painter.drawLine(QPointF(s * 0.22, s * 0.1), QPointF(s * 0.78, s * 0.1));
    painter.drawLine(QPointF(s * 0.22, s * 0.9), QPointF(s * 0.78, s * 0.9));
    QPainterPath glass;
    glass.moveTo(s * 0.28, s * 0.12);
    glass.lineTo(s * 0.72, s * 0.12);
    glass.lineTo(s * 0.52, s * 0.5);
    glass.lineTo(s * 0.72, s * 0.88);
    glass.lineTo(s * 0.28, s * 0.88);
    // The glass is two trapezoids meeting at a narrow waist, from 0.48 to 0.52 of the width at
    // half height.
    glass.lineTo(s * 0.48, s * 0.5);
    glass.closeSubpath();
    painter.setBrush(QColor(0xe8, 0xee, 0xf4));
    painter.drawPath(glass);
    // Sand running down.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFolderBack);
    QPainterPath sand;
    sand.moveTo(s * 0.36, s * 0.86);
    sand.lineTo(s * 0.64, s * 0.86);
    sand.lineTo(s * 0.5, s * 0.62);
    sand.closeSubpath();
    painter.drawPath(sand);
}

// The transparent fill lets only the painted shapes show on whatever lies behind the picture.
QPixmap Blank(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap Logo(QSize size)
{
    // expandedTo keeps the pixmap at least 1x1, so a zero size still gives something the painter
    // can open.
    QPixmap pixmap = Blank(size.expandedTo(QSize(1, 1)));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal h = size.height();
    // The mark fills a 0.8h square with 0.1h above and below, and the text starts at 0.98h. For
    // example, h 50 gives a 40-pixel mark at y 5, text from x 49 and a 31-pixel font.
    DrawMark(painter, QRectF(0, h * 0.1, h * 0.8, h * 0.8));
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(std::max(6, static_cast<int>(h * 0.62)));
    painter.setFont(font);
    painter.setPen(kInk);
    painter.drawText(QRectF(h * 0.98, 0, size.width() - h, h), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Morvika"));
    return pixmap;
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int side : {16, 32, 64}) {
        QPixmap pixmap = Blank(QSize(side, side));
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawMark(painter, QRectF(0, 0, side, side));
        // Ending the painter first completes the drawing before the icon stores the pixmap; the
        // three sizes let QIcon choose the nearest one.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap TreePicture(int index, int side)
{
    QPixmap pixmap = Blank(QSize(side, side));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case kFolder:
        DrawFolder(painter, side, false);
        break;
    case kOpenFolder:
        DrawFolder(painter, side, true);
        break;
    // Every index other than kFolder and kOpenFolder, kBusy included, draws the hourglass.
    default:
        DrawHourglass(painter, side);
        break;
    }
    return pixmap;
}

} // namespace Pictures
