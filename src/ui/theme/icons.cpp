/*
 * Draws icons as text: the icon font turns a ligature name into a single glyph, so callers pass a
 * plain word. The family has to be registered first; after that one routine draws the centred
 * glyph, both straight into a widget and into the pixmaps of a button icon.
 */
#include "icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace corvena {

namespace {

// Where Debian installs the font; an installed copy may bring its own beside the program.
const char* const fontFiles[] = {
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/woff/material-design-icons-iconfont/MaterialIcons-Regular.woff",
};

} // namespace

// Tries the files in order and stops at the first one Qt accepts, then checks the family name,
// because a font file can load yet register another family.
bool Icons::load() {
    if (QFontDatabase::hasFamily(QString::fromLatin1(family)))
        return true;
    for (const char* file : fontFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
            return QFontDatabase::hasFamily(QString::fromLatin1(family));
    }
    return false;
}

QFont Icons::font(int pixelSize) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

void Icons::paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
    painter.save();
    // The shorter side sets the size: a box of 24 by 18 gives an 18-pixel glyph.
    painter.setFont(font(static_cast<int>(qMin(box.width(), box.height()))));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, name);
    painter.restore();
}

QIcon Icons::icon(const QString& name, const QColor& color, int pixelSize) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Counted in device pixels: size 18 at a ratio of 2 makes 36 by 36, while the painting below
    // still uses 18 logical units.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, color);
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Disabled buttons show the same glyph dimmed.
    QPixmap dimmed(pixmap.size());
    dimmed.setDevicePixelRatio(ratio);
    dimmed.fill(Qt::transparent);
    QPainter dim(&dimmed);
    dim.setOpacity(0.4);
    dim.drawPixmap(0, 0, pixmap);
    dim.end();
    icon.addPixmap(dimmed, QIcon::Disabled);
    return icon;
}

} // namespace corvena
