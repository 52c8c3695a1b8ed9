#include "timeline_painter.h"

#include "material_icon.h"
#include "stage_track_painter.h"
#include "waveform_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvena {

namespace {

void paintLabel(QPainter& painter, const QRectF& column, const QString& icon, const QString& letter,
                const AppTheme& theme) {
    const QRectF iconBox(column.left(), column.center().y() - 15, column.width(), 16);
    MaterialIcon::paint(painter, iconBox, icon, theme.textMuted, 14);
    painter.setFont(theme.monoFont(10, QFont::Bold));
    painter.setPen(theme.textMuted);
    painter.drawText(QRectF(column.left(), iconBox.bottom() + 1, column.width(), 14),
                     Qt::AlignCenter, letter);
}

void paintSceneBlock(QPainter& painter, const QRectF& block, const TimelineSceneValues& scene,
                     bool selected, const AppTheme& theme) {
    QPainterPath shape;
    shape.addRoundedRect(block, TimelinePainter::blockRadius, TimelinePainter::blockRadius);
    painter.fillPath(shape, AppTheme::withAlpha(scene.accent, selected ? 0.30 : 0.14));
    if (selected) {
        painter.setPen(QPen(scene.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(block.adjusted(0.75, 0.75, -0.75, -0.75),
                                TimelinePainter::blockRadius, TimelinePainter::blockRadius);
    }
    // Texts only where they have room.
    const QRectF inner =
        block.adjusted(TimelinePainter::blockPadding, 5, -TimelinePainter::blockPadding, -5);
    if (inner.width() < 8)
        return;
    const QFont titleFont = theme.font(TimelinePainter::titlePixels, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(selected ? theme.text : theme.textSecondary);
    painter.drawText(
        inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        QFontMetricsF(titleFont).elidedText(scene.title, Qt::ElideRight, inner.width()));
    const QFont lengthFont = theme.monoFont(TimelinePainter::lengthPixels);
    painter.setFont(lengthFont);
    painter.setPen(theme.textMuted);
    painter.drawText(
        inner, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
        QFontMetricsF(lengthFont)
            .elidedText(TimelinePainter::lengthText(scene.seconds), Qt::ElideRight, inner.width()));
}

void paintNarrationBlock(QPainter& painter, const QRectF& block, const TimelineSceneValues& scene,
                         bool selected, const AppTheme& theme) {
    const qreal r = TimelinePainter::blockRadius;
    if (scene.narration.isEmpty()) {
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.stageBackground);
        painter.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        if (block.width() >= 8) {
            const QFont font = theme.monoFont(10);
            painter.setFont(font);
            painter.setPen(theme.textMuted);
            painter.drawText(block, Qt::AlignCenter | Qt::TextSingleLine,
                             QFontMetricsF(font).elidedText(QStringLiteral("silent"),
                                                            Qt::ElideRight, block.width() - 4));
        }
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(block, r, r);
    painter.fillPath(shape, AppTheme::withAlpha(theme.green, selected ? 0.22 : 0.10));
    painter.setBrush(Qt::NoBrush);
    if (selected) {
        painter.setPen(QPen(theme.green, 1.5));
        painter.drawRoundedRect(block.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
    } else {
        painter.setPen(QPen(theme.border, 1));
        painter.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
    const QRectF box = TimelinePainter::waveformBox(block);
    if (box.width() >= 8)
        WaveformPainter::paint(painter, box, scene.narration, theme.green);
}

} // namespace

QList<double> TimelinePainter::lengths(const TimelineValues& values) {
    QList<double> result;
    result.reserve(values.scenes.size());
    for (const TimelineSceneValues& scene : values.scenes)
        result << scene.seconds;
    return result;
}

QRectF TimelinePainter::waveformBox(const QRectF& block) {
    return block.adjusted(blockPadding, 0, -blockPadding, 0);
}

QString TimelinePainter::lengthText(double seconds) {
    return QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

void TimelinePainter::paint(QPainter& painter, const QSizeF& size, const TimelineValues& values,
                            const AppTheme& theme, bool withPlayhead) {
    const TimelineScale::Geometry g = TimelineScale::geometry(size, lengths(values));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    StageTrackPainter::paint(painter, g.stageTrack.topLeft(), values.stageNames, values.stage,
                             theme);
    paintLabel(painter, g.videoLabel, QStringLiteral("movie"), QStringLiteral("V"), theme);
    paintLabel(painter, g.audioLabel, QStringLiteral("graphic_eq"), QStringLiteral("A"), theme);
    for (qsizetype i = 0; i < values.scenes.size(); ++i) {
        const bool selected = i == values.selected;
        paintSceneBlock(painter, g.videoBlocks[i], values.scenes[i], selected, theme);
        paintNarrationBlock(painter, g.audioBlocks[i], values.scenes[i], selected, theme);
    }
    if (withPlayhead)
        paintPlayhead(painter, g.tracksArea, values.playhead, values.total, theme);
    painter.restore();
}

void TimelinePainter::paintPlayhead(QPainter& painter, const QRectF& tracksArea, double playhead,
                                    double total, const AppTheme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    painter.setClipRect(tracksArea); // the line never leaves the tracks
    painter.fillRect(TimelineScale::playheadLine(tracksArea, playhead, total), theme.cyan);
    painter.restore();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.cyan);
    painter.drawEllipse(TimelineScale::playheadKnob(tracksArea, playhead, total));
    painter.restore();
}

} // namespace corvena
