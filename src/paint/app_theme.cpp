#include "app_theme.h"

namespace corvena {

namespace {

QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

QFont sized(const QStringList& families, qreal pixels, int weight) {
    QFont font;
    // Emoji by name, right after the text faces: left to the system's fallback, an emoji in a
    // headline met a face without it (drawn as a box of bars) or the icon font, which maps
    // letters and private-use points of its own and must be used only by name.
    QStringList withEmoji = families;
    if (!withEmoji.contains(QLatin1String(AppTheme::emojiFamily)))
        withEmoji << QString::fromLatin1(AppTheme::emojiFamily);
    font.setFamilies(withEmoji);
    // Pixel sizes are whole numbers in Qt; a fractional size goes through points at 96 dpi,
    // the logical resolution of images and of the offscreen and desktop screens alike.
    if (pixels == qRound(pixels))
        font.setPixelSize(qRound(pixels));
    else
        font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The faces of the scripts that the Latin faces lack, before the last resort of either list: a
// scene in Arabic or Hindi is drawn in a face made for it (Qt takes each character from the
// first family that has it), never in DejaVu's monospaced Arabic, never left to the system's
// fallback, which may pick the icon font.
QStringList scriptFamilies() {
    return {"Noto Sans CJK KR",  "Noto Sans Arabic",   "Noto Sans Hebrew",   "Noto Sans Devanagari",
            "Noto Sans Bengali", "Noto Sans Gurmukhi", "Noto Sans Gujarati", "Noto Sans Oriya",
            "Noto Sans Tamil",   "Noto Sans Telugu",   "Noto Sans Kannada",  "Noto Sans Malayalam",
            "Noto Sans Sinhala", "Noto Sans Thai",     "Noto Sans Lao",      "Noto Sans Khmer",
            "Noto Sans Myanmar", "Noto Sans Georgian", "Noto Sans Armenian", "Noto Sans Ethiopic"};
}

} // namespace

QFont AppTheme::font(qreal pixels, int weight) const {
    return sized(fontFamilies, pixels, weight);
}

QFont AppTheme::monoFont(qreal pixels, int weight) const {
    QFont mono = sized(monoFamilies, pixels, weight);
    mono.setStyleHint(QFont::Monospace);
    return mono;
}

QColor AppTheme::withAlpha(const QColor& colour, qreal opacity) {
    QColor result = colour;
    result.setAlphaF(float(colour.alphaF() * opacity));
    return result;
}

QColor AppTheme::over(const QColor& colour, qreal opacity, const QColor& under) {
    const qreal a = colour.alphaF() * opacity;
    return QColor::fromRgbF(float(colour.redF() * a + under.redF() * (1 - a)),
                            float(colour.greenF() * a + under.greenF() * (1 - a)),
                            float(colour.blueF() * a + under.blueF() * (1 - a)));
}

const AppTheme& AppTheme::dark() {
    static const AppTheme theme{
        .windowBackground = argb(0xFF0F172A),
        .surface = argb(0xFF1E293B),
        .border = argb(0xFF2A3A52),
        .primary = argb(0xFF22D3EE),
        .onPrimary = argb(0xFF0F172A),
        .secondary = argb(0xFFA78BFA),
        .onSecondary = argb(0xFF000000),
        .error = argb(0xFFCF6679),
        .onError = argb(0xFF000000),
        .text = argb(0xFFE2E8F0),
        .textSecondary = argb(0xFF94A3B8),
        .textMuted = argb(0xFF64748B),
        .success = argb(0xFF34D399),
        .warning = argb(0xFFF59E0B),
        .tooltipBackground = argb(0xFF334155),
        .tooltipText = argb(0xFFE2E8F0),
        .smallLabelLetterSpacing = 0.4,
        .tooltipRadius = 6,
        .tooltipFontSize = 12,
        .titleWeight = 600,
        .cardRadius = 12,
        .controlRadius = 8,
        .bodyFontSize = 14,
        .smallFontSize = 12,
        .sectionLabelFontSize = 12,
        .sectionLabelLetterSpacing = 1.2,
        .sectionLabelWeight = 600,
        .tintOpacity = 0.12,
        .tintBorderOpacity = 0.40,
        .fontFamilies = QStringList{"SF Pro Text", "Inter", "Noto Sans", "Noto Sans CJK JP"} +
                        scriptFamilies() + QStringList{"DejaVu Sans"},
        .monoFamilies = QStringList{"Menlo", "JetBrains Mono", "Noto Sans Mono CJK JP"} +
                        scriptFamilies() + QStringList{"DejaVu Sans Mono"},
        .stageBackground = argb(0xFF0F172A),
        .raised = argb(0xFF334155),
        .pending = argb(0xFF475569),
        .cyan = argb(0xFF22D3EE),
        .violet = argb(0xFFA78BFA),
        .amber = argb(0xFFF59E0B),
        .green = argb(0xFF34D399),
        .chartSeries = {argb(0xFFA78BFA), argb(0xFF22D3EE), argb(0xFFF59E0B), argb(0xFF34D399)},
    };
    return theme;
}

} // namespace corvena
