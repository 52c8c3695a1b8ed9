/*
 * Lays out and draws a one-line row of stages. The layout walks the names with a running x, so
 * each rectangle depends on the widths before it, and painting then draws those rectangles without
 * measuring again. Both take the name font from one helper, which keeps the measured widths true
 * to the drawn text.
 */
#include "stage_track_painter.h"

#include "material_icon.h"

#include <QFontMetricsF>
#include <QPainter>

namespace corvena {

namespace {

const QString separatorText = QStringLiteral("—");

QFont nameFont(const AppTheme& theme, bool bold) {
    return theme.monoFont(StageTrackPainter::namePixels, bold ? QFont::Bold : QFont::Normal);
}

} // namespace

// With stage 2, indices 0 and 1 are done, 2 is awaiting and 3 onwards are pending. A stage past
// the last index leaves every entry done, a negative one leaves them all pending.
StageTrackPainter::Status StageTrackPainter::status(int index, int stage) {
    if (index < stage)
        return Status::done;
    return index == stage ? Status::awaiting : Status::pending;
}

StageTrackPainter::Layout StageTrackPainter::layout(const QStringList& names, int stage,
                                                    const QPointF& origin, const AppTheme& theme) {
    Layout result;
    const QFontMetricsF separatorMetrics(nameFont(theme, false));
    const qreal separatorWidth = separatorMetrics.horizontalAdvance(separatorText);
    qreal x = origin.x();
    for (int i = 0; i < names.size(); ++i) {
        // Separators go before every entry but the first, so four names give three separators and
        // none trails.
        if (i > 0) {
            x += separatorSpace;
            result.separators << QRectF(x, origin.y(), separatorWidth, height);
            x += separatorWidth + separatorSpace;
        }
        Entry entry;
        entry.name = names[i];
        entry.status = status(i, stage);
        switch (entry.status) {
        case Status::done:
            entry.iconName = QStringLiteral("check_circle");
            entry.iconColour = theme.green;
            entry.nameColour = theme.textSecondary;
            break;
        case Status::awaiting:
            entry.iconName = QStringLiteral("radio_button_checked");
            entry.iconColour = theme.amber;
            entry.nameColour = theme.amber;
            entry.bold = true;
            break;
        case Status::pending:
            entry.iconName = QStringLiteral("radio_button_unchecked");
            entry.iconColour = theme.pending;
            entry.nameColour = theme.textMuted;
            break;
        }
        // Centred in the row: (18 − 14) / 2 puts the icon 2 pixels below the origin.
        entry.icon = QRectF(x, origin.y() + (height - iconPixels) / 2, iconPixels, iconPixels);
        x += iconPixels + iconGap;
        // Measured in the entry's own weight, because a bold name can be wider and would run into
        // the next separator.
        const qreal nameWidth =
            QFontMetricsF(nameFont(theme, entry.bold)).horizontalAdvance(entry.name);
        entry.label = QRectF(x, origin.y(), nameWidth, height);
        x += nameWidth;
        result.entries << entry;
    }
    return result;
}

void StageTrackPainter::paint(QPainter& painter, const QPointF& origin, const QStringList& names,
                              int stage, const AppTheme& theme) {
    const Layout where = layout(names, stage, origin, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Entry& entry : where.entries) {
        MaterialIcon::paint(painter, entry.icon, entry.iconName, entry.iconColour, iconPixels);
        painter.setFont(nameFont(theme, entry.bold));
        painter.setPen(entry.nameColour);
        painter.drawText(entry.label, Qt::AlignLeft | Qt::AlignVCenter, entry.name);
    }
    // The loop leaves the last entry's font set, which may be bold, while the separators were
    // measured in the regular weight.
    painter.setFont(nameFont(theme, false));
    painter.setPen(theme.pending);
    for (const QRectF& separator : where.separators)
        painter.drawText(separator, Qt::AlignCenter, separatorText);
    painter.restore();
}

} // namespace corvena
