#include "rgb_colour.h"

#include <QRegularExpression>

namespace corvena {

std::optional<RgbColour> RgbColour::fromHex(const QString& text) {
    // Anchored at both ends: a "$" alone would also take a text ending in a line break.
    static const QRegularExpression colour(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:#|0x)?([0-9A-Fa-f]{6})")));
    const QRegularExpressionMatch match = colour.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return RgbColour(match.captured(1).toUInt(nullptr, 16));
}

QString RgbColour::hex() const {
    return QStringLiteral("%1").arg(m_rgb, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace corvena
