/*
 * Draws an icon by setting its name as text in the icon font.
 */
#include "material_icon.h"

#include <QFont>
#include <QPainter>

namespace corvena {

void MaterialIcon::paint(QPainter& painter, const QRectF& box, const QString& name,
                         const QColor& colour, qreal pixels) {
    QFont font(QString::fromLatin1(family));
    // Qt wants a pixel size above zero, so tiny sizes are held at 1.
    font.setPixelSize(qMax(1, qRound(pixels)));
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, name);
    painter.restore();
}

} // namespace corvena
