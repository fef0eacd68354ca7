#include "tavrel/dialog/TreeArrows.h"

#include <QPainter>
#include <QPolygonF>
#include <QStyleOption>

#include <algorithm>

TreeArrows::TreeArrows(QObject* owner)
{
    setParent(owner);
}

void TreeArrows::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element != PE_IndicatorBranch || !(option->state & State_Children)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // A triangle half as long as the branch column is wide (or the row high, the smaller), pointing
    // right for a closed folder and down for an open one.
    const QRectF area = option->rect;
    const double length = std::max(8.0, std::min(area.width(), area.height()) / 2);
    const double half = length / 2;
    const double depth = length * 0.6;
    const QPointF centre = area.center();
    QPolygonF triangle;
    if (option->state & State_Open) {
        triangle << QPointF(centre.x() - half, centre.y() - depth / 2) << QPointF(centre.x() + half, centre.y() - depth / 2)
                 << QPointF(centre.x(), centre.y() + depth / 2);
    } else {
        triangle << QPointF(centre.x() - depth / 2, centre.y() - half) << QPointF(centre.x() - depth / 2, centre.y() + half)
                 << QPointF(centre.x() + depth / 2, centre.y());
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option->palette.color(QPalette::Text));
    painter->drawPolygon(triangle);
    painter->restore();
}
