/*
 * Draws the scene strip and turns mouse input on it into scene selections and seeks. New values
 * enter through setValues, which either drops the cached picture of the blocks or, when only the
 * playhead moved, repaints just the area it crossed. Painting rebuilds the cache on demand and
 * lays the playhead over it. Drawing and hit testing share one geometry, computed from the current
 * size and values, so a press lands on what is shown.
 */
#include "timeline.h"

#include "language/text_language.h"
#include "models/pipeline_stage.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace corvena {

Timeline::Timeline(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_painter(theme) {
    setObjectName(QStringLiteral("timeline"));
    setFixedHeight(stripHeight);
    // Qt then skips clearing the background before a paint, which holds only because the cached
    // strip is filled and covers the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString Timeline::narration(const Scene& scene) {
    QStringList parts;
    // Empty parts are left out so that the joined text has no blank sentence; a scene with neither
    // part passes an empty list.
    for (const QString& part : {scene.headline, scene.subtitle}) {
        if (!part.isEmpty())
            parts << part;
    }
    return TextLanguage::joinSentences(parts);
}

TimelineValues Timeline::values(const QList<Scene>& scenes, double total, int stage, int selected,
                                double playhead) {
    TimelineValues values;
    values.scenes.reserve(scenes.size());
    // A block carries its length, not its position: a scene from 4.0 to 7.5 becomes 3.5 s.
    for (const Scene& scene : scenes)
        values.scenes << TimelineSceneValues{scene.title, scene.endSeconds - scene.startSeconds,
                                             QColor::fromRgba(scene.accent), narration(scene)};
    for (const PipelineStage& entry : pipelineStages)
        values.stageNames << entry.name;
    values.stage = stage;
    values.selected = selected;
    values.playhead = playhead;
    values.total = total;
    return values;
}

void Timeline::setValues(const QList<Scene>& scenes, double total, int stage, int selected,
                         double playhead) {
    // The playhead is left out of this comparison on purpose, since it changes constantly during
    // playback and must not discard the cache.
    const bool sameBlocks = scenes == m_scenes && stage == m_values.stage &&
                            selected == m_values.selected && total == m_values.total;
    if (sameBlocks) {
        if (playhead != m_values.playhead) {
            // The old bounds have to be taken before the value is overwritten, or the previous
            // playhead would stay on screen. The united rectangle also covers everything between
            // the two positions.
            const QRect before = playheadBounds(m_values.playhead);
            m_values.playhead = playhead;
            update(before.united(playheadBounds(playhead)));
        }
        return;
    }
    m_scenes = scenes;
    m_values = values(scenes, total, stage, selected, playhead);
    // A null pixmap tells paintEvent to draw the blocks again.
    m_strip = QPixmap();
    update();
    // A screen reader hears which scene ← and → moved to, as a sighted user sees its outline.
    if (selected >= 0 && selected < scenes.size()) {
        // The index counts from 0 but is spoken from 1, so index 0 of 5 reads "scene 1 of 5".
        const Scene& scene = scenes[selected];
        setAccessibleName(QStringLiteral("Timeline: scene %1 of %2, %3, %4 s")
                              .arg(selected + 1)
                              .arg(scenes.size())
                              .arg(scene.title)
                              .arg(scene.endSeconds - scene.startSeconds, 0, 'f', 1));
    } else {
        setAccessibleName(QStringLiteral("Timeline"));
    }
}

TimelineScale::Geometry Timeline::geometry() const {
    return TimelineScale::geometry(size(), TimelinePainter::lengths(m_values));
}

// Rounds outwards to whole pixels and adds 2 on each side, so that soft edges of the line and knob
// are repainted too.
QRect Timeline::playheadBounds(double playhead) const {
    const auto g = geometry();
    const QRectF line = TimelineScale::playheadLine(g.tracksArea, playhead, m_values.total);
    const QRectF knob = TimelineScale::playheadKnob(g.tracksArea, playhead, m_values.total);
    return line.united(knob).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void Timeline::paintEvent(QPaintEvent*) {
    // The cache is kept in device pixels: 800 x 168 at a ratio of 1.5 needs 1200 x 252. Moving to
    // a screen with another ratio therefore also rebuilds it.
    if (m_strip.isNull() || m_strip.size() != size() * devicePixelRatioF()) {
        m_strip = QPixmap(size() * devicePixelRatioF());
        m_strip.setDevicePixelRatio(devicePixelRatioF());
        m_strip.fill(m_theme.surface);
        QPainter strip(&m_strip);
        m_painter.paint(strip, size(), m_values, false);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_strip);
    TimelinePainter::paintPlayhead(painter, geometry().tracksArea, m_values.playhead,
                                   m_values.total, m_theme);
    if (hasFocus()) {
        painter.setPen(QPen(m_theme.primary, 1.5));
        // The inset is half the 1.5 pen width, which keeps the whole stroke inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

// A fifth of the window, within the limits: 1000 gives 200 and is cut to 168, 700 gives 140, and
// 500 gives 100 and is raised to 120.
int Timeline::heightFor(int windowHeight) {
    return std::clamp(windowHeight / 5, shortestHeight, stripHeight);
}

void Timeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const auto g = geometry();
    // Blocks are tried first, so a press on one selects it and never starts a seek.
    const int index = TimelineScale::sceneAt(g, event->position());
    if (index >= 0) {
        Q_EMIT selected(index);
        return;
    }
    const std::optional<double> at = TimelineScale::timeAt(g, event->position(), m_values.total);
    if (!at)
        return;
    // Set only here, so a drag that began on a block does not move the playhead.
    m_seeking = true;
    Q_EMIT seek(*at);
}

void Timeline::mouseMoveEvent(QMouseEvent* event) {
    if (!m_seeking)
        return;
    // The height is pinned to the middle of the stage track, so a drag goes on seeking when the
    // pointer strays above or below the strip.
    const QPointF inside(event->position().x(), geometry().stageTrack.center().y());
    if (const auto at = TimelineScale::timeAt(geometry(), inside, m_values.total, true))
        Q_EMIT seek(*at);
}

void Timeline::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag leaves the seek running.
    if (event->button() == Qt::LeftButton)
        m_seeking = false;
}

void Timeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_strip = QPixmap();
}

} // namespace corvena
