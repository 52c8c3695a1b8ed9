#pragma once

#include "models/scene.h"
#include "paint/app_theme.h"
#include "paint/timeline_painter.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

namespace corvena {

// The strip under the preview: stage track, video and audio rows, playhead. A click on a block
// selects its scene; a press anywhere else along the strip (the stage track, a gap, past the
// last block) seeks there, and dragging keeps seeking. The blocks are painted once into a cache;
// playback repaints only the playhead's old and new strips.
class Timeline : public QWidget {
    Q_OBJECT

public:
    // Its height follows the window's: the full strip from tall windows down to the shortest
    // that still shows a block's title and length.
    static constexpr int stripHeight = 168;
    static constexpr int shortestHeight = 120;
    static int heightFor(int windowHeight);

    explicit Timeline(const AppTheme& theme, QWidget* parent = nullptr);

    void setValues(const QList<Scene>& scenes, double total, int stage, int selected,
                   double playhead);
    static TimelineValues values(const QList<Scene>& scenes, double total, int stage, int selected,
                                 double playhead);
    static QString narration(const Scene& scene);
    TimelineScale::Geometry geometry() const;

Q_SIGNALS:
    void selected(int index);
    void seek(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    QRect playheadBounds(double playhead) const;

    const AppTheme& m_theme;
    TimelinePainter m_painter;
    QList<Scene> m_scenes;
    TimelineValues m_values;
    QPixmap m_strip; // everything but the playhead
    bool m_seeking = false;
};

} // namespace corvena
