#include "app_theme.h"

namespace corvena {

namespace {

QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

} // namespace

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
        .fontFamilies = {"SF Pro Text", "Inter", "Noto Sans", "DejaVu Sans"},
        .monoFamilies = {"Menlo", "JetBrains Mono", "DejaVu Sans Mono"},
    };
    return theme;
}

} // namespace corvena
