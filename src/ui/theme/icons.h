#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvena {

// Material Icons drawn by ligature name ("settings", "play_arrow", "bolt", …) from the font that
// Debian's fonts-material-design-icons-iconfont installs.
class Icons {
public:
    static constexpr const char* family = "Material Icons";

    // Registers the font file with the application when fontconfig does not list it; true when
    // the family can be drawn. Call once after the application object exists.
    static bool load();

    static QFont font(int pixelSize);
    static void paint(QPainter& painter, const QRectF& box, const QString& name,
                      const QColor& color);
    static QIcon icon(const QString& name, const QColor& color, int pixelSize = 18);
};

} // namespace corvena
