/*
 * Paints the timeline strip from plain values. TimelineScale supplies the geometry, and block i of
 * each row belongs to scene i. The ground goes down first, then the stage track and row labels,
 * then the blocks, and last the playhead, so that it lies over everything else. Fonts, metrics and
 * waveform bars are prepared in the constructor and reused by each paint call.
 */
#include "timeline_painter.h"

#include "material_icon.h"
#include "stage_track_painter.h"
#include "waveform_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvena {

namespace {} // namespace

// Faces, measures and waveform bars made once per painter, not once per block.
struct TimelinePainter::Style {
    explicit Style(const AppTheme& theme)
        : title(theme.font(TimelinePainter::titlePixels, QFont::DemiBold))
        , length(theme.monoFont(TimelinePainter::lengthPixels))
        , titleMetrics(title)
        , lengthMetrics(length)
        , waveform(theme.green) {}
    // Members are initialised in the order they are declared, so both fonts must stay above the
    // metrics that are built from them.
    QFont title;
    QFont length;
    QFontMetricsF titleMetrics;
    QFontMetricsF lengthMetrics;
    WaveformPainter::Bars waveform;
};

namespace {

using Style = TimelinePainter::Style;

// A box in one opaque colour with a frame in another: the frame's colour first, then the inside
// over it. Opaque fills are far cheaper than translucent ones or stroked rounded outlines, and
// a strip has dozens of boxes.
void fillBox(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill,
             const QColor& frame = QColor(), qreal frameWidth = 0) {
    QPainterPath outer;
    outer.addRoundedRect(box, radius, radius);
    if (frameWidth <= 0) {
        painter.fillPath(outer, fill);
        return;
    }
    painter.fillPath(outer, frame);
    const QRectF inside = box.adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth);
    QPainterPath inner;
    // The inner radius shrinks by the frame's width, which keeps the frame equally thick around
    // the corners: radius 6 with a 1.5 frame gives 4.5 inside.
    inner.addRoundedRect(inside, radius - frameWidth, radius - frameWidth);
    painter.fillPath(inner, fill);
}

void paintLabel(QPainter& painter, const QRectF& column, const QString& icon, const QString& letter,
                const AppTheme& theme) {
    // Icon and letter are stacked about the row's centre: the icon runs from 15 above it to 1
    // below, the letter's box from 2 below to 16 below.
    const QRectF iconBox(column.left(), column.center().y() - 15, column.width(), 16);
    MaterialIcon::paint(painter, iconBox, icon, theme.textMuted, 14);
    painter.setFont(theme.monoFont(10, QFont::Bold));
    painter.setPen(theme.textMuted);
    painter.drawText(QRectF(column.left(), iconBox.bottom() + 1, column.width(), 14),
                     Qt::AlignCenter, letter);
}

void paintSceneBlock(QPainter& painter, const QRectF& block, const TimelineSceneValues& scene,
                     bool selected, const AppTheme& theme, const Style& style) {
    const qreal r = TimelinePainter::blockRadius;
    // The same accent and selected flag go to lengthColour further down, which mixes the length's
    // colour against this very fill.
    const QColor fill = TimelinePainter::blockFill(scene.accent, selected, theme);
    if (selected)
        fillBox(painter, block, r, fill, scene.accent, 1.5);
    else
        fillBox(painter, block, r, fill);
    // Texts only where they have room.
    const QRectF inner =
        block.adjusted(TimelinePainter::blockPadding, 5, -TimelinePainter::blockPadding, -5);
    // With 6 pixels of padding on each side, a block narrower than 20 pixels stays a plain box.
    if (inner.width() < 8)
        return;
    painter.setFont(style.title);
    painter.setPen(TimelinePainter::titleColour(theme));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     style.titleMetrics.elidedText(scene.title, Qt::ElideRight, inner.width()));
    // Title and length share one rectangle, aligned to its top and its bottom. Each is elided with
    // the metrics of the font it is drawn in, since the two faces differ in width.
    painter.setFont(style.length);
    painter.setPen(TimelinePainter::lengthColour(scene.accent, selected, theme));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                     style.lengthMetrics.elidedText(TimelinePainter::lengthText(scene.seconds),
                                                    Qt::ElideRight, inner.width()));
}

void paintNarrationBlock(QPainter& painter, const QRectF& block, const TimelineSceneValues& scene,
                         bool selected, const AppTheme& theme, const Style& style) {
    const qreal r = TimelinePainter::blockRadius;
    // A silent scene keeps its place in the row as a framed box, with its word only from a width
    // of 8 pixels, and never reaches the waveform.
    if (scene.narration.isEmpty()) {
        fillBox(painter, block, r, theme.stageBackground, theme.border, 1);
        if (block.width() >= 8) {
            painter.setFont(style.length);
            painter.setPen(theme.textMuted);
            painter.drawText(block, Qt::AlignCenter | Qt::TextSingleLine,
                             style.lengthMetrics.elidedText(QStringLiteral("silent"),
                                                            Qt::ElideRight, block.width() - 4));
        }
        return;
    }
    // Selection shows twice: as a stronger tint and as a thicker green frame in place of the thin
    // border.
    const QColor fill = AppTheme::over(theme.green, selected ? 0.22 : 0.10, theme.surface);
    if (selected)
        fillBox(painter, block, r, fill, theme.green, 1.5);
    else
        fillBox(painter, block, r, fill, theme.border, 1);
    const QRectF box = TimelinePainter::waveformBox(block);
    // The box has already lost 6 pixels on each side, so a block under 20 pixels wide shows no
    // waveform.
    if (box.width() >= 8)
        WaveformPainter::paint(painter, box, scene.narration, style.waveform);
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

QColor TimelinePainter::blockFill(const QColor& accent, bool selected, const AppTheme& theme) {
    return AppTheme::over(accent, selected ? 0.30 : 0.14, theme.surface);
}

QColor TimelinePainter::titleColour(const AppTheme& theme) {
    return theme.text;
}

// Must be given the accent and selected flag the box was filled with, or the mix is made against
// another colour.
QColor TimelinePainter::lengthColour(const QColor& accent, bool selected, const AppTheme& theme) {
    // A step quieter than the title, mixed from it, so it keeps its contrast on any fill.
    return AppTheme::over(theme.text, 0.8, blockFill(accent, selected, theme));
}

// One decimal, so 3.46 reads "3.5s". QString::number writes a dot as the decimal separator in
// every locale.
QString TimelinePainter::lengthText(double seconds) {
    return QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

// The theme is kept by reference and must outlive the painter. The style takes its fonts and the
// waveform's green now, so a later change to the theme reaches the colours read while painting but
// not these.
TimelinePainter::TimelinePainter(const AppTheme& theme)
    : m_theme(theme)
    , m_style(std::make_unique<Style>(theme)) {}

// Defined here because Style is complete only in this file, and unique_ptr needs the complete type
// to delete it.
TimelinePainter::~TimelinePainter() = default;

void TimelinePainter::paint(QPainter& painter, const QSizeF& size, const TimelineValues& values,
                            bool withPlayhead) const {
    const AppTheme& theme = m_theme;
    const Style& style = *m_style;
    // Each scene yields exactly one block per row, however short it is, so the loop below can use
    // one index for the scenes and both block lists.
    const TimelineScale::Geometry g = TimelineScale::geometry(size, lengths(values));
    painter.save();
    // The strip's own ground, so the tinted blocks can be drawn as opaque colours: translucent
    // antialiased fills cost ten times as much.
    painter.fillRect(QRectF(QPointF(0, 0), size), theme.surface);
    painter.setRenderHint(QPainter::Antialiasing);
    StageTrackPainter::paint(painter, g.stageTrack.topLeft(), values.stageNames, values.stage,
                             theme);
    paintLabel(painter, g.videoLabel, QStringLiteral("movie"), QStringLiteral("V"), theme);
    paintLabel(painter, g.audioLabel, QStringLiteral("graphic_eq"), QStringLiteral("A"), theme);
    for (qsizetype i = 0; i < values.scenes.size(); ++i) {
        // A selected index outside the list simply highlights no scene.
        const bool selected = i == values.selected;
        paintSceneBlock(painter, g.videoBlocks[i], values.scenes[i], selected, theme, style);
        paintNarrationBlock(painter, g.audioBlocks[i], values.scenes[i], selected, theme, style);
    }
    if (withPlayhead)
        paintPlayhead(painter, g.tracksArea, values.playhead, values.total, theme);
    painter.restore();
}

// Needs the tracksArea of the geometry the strip was painted with, so that the playhead lines up
// with a cached strip.
void TimelinePainter::paintPlayhead(QPainter& painter, const QRectF& tracksArea, double playhead,
                                    double total, const AppTheme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The inner save confines the clip to the line. The knob starts 2 pixels above the tracks and
    // would lose its top if the clip still held.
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
