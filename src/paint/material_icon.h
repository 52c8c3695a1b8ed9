#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvena {

// Draws one Material Icons glyph by its ligature name (movie, graphic_eq, check_circle…),
// centred in a box, for painters that cannot use the widgets' icon helper.
struct MaterialIcon {
    static constexpr const char* family = "Material Icons";
    static void paint(QPainter& painter, const QRectF& box, const QString& name,
                      const QColor& colour, qreal pixels);
};

} // namespace corvena
