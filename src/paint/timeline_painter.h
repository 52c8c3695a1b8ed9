#pragma once

#include "app_theme.h"
#include "timeline_scale.h"

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

class QPainter;

namespace corvena {

struct TimelineSceneValues {
    QString title;
    double seconds = 0; // length
    QColor accent;
    QString narration; // headline and subtitle as spoken; empty for a silent scene
};

struct TimelineValues {
    QList<TimelineSceneValues> scenes;
    QStringList stageNames;
    int stage = 0;
    int selected = 0;
    double playhead = 0;
    double total = 0;
};

// The whole timeline strip on the theme's surface colour: stage track, the video and audio rows
// with their blocks, and the playhead on top. Its faces and waveform bars are made once, when the
// painter is made, so a caller that draws often keeps one painter.
class TimelinePainter {
public:
    explicit TimelinePainter(const AppTheme& theme);
    ~TimelinePainter();

    static constexpr qreal blockRadius = 6;
    static constexpr qreal blockPadding = 6;
    static constexpr qreal titlePixels = 11;
    static constexpr qreal lengthPixels = 10;

    static QList<double> lengths(const TimelineValues& values);
    // The box a narration block gives its waveform.
    static QRectF waveformBox(const QRectF& block);
    static QString lengthText(double seconds); // "3.5s"
    // A scene block's fill and the colours of its title and length, which stay legible on it
    // (at least 4.5:1 for every accent, selected or not).
    static QColor blockFill(const QColor& accent, bool selected, const AppTheme& theme);
    static QColor titleColour(const AppTheme& theme);
    static QColor lengthColour(const QColor& accent, bool selected, const AppTheme& theme);

    // withPlayhead false leaves the playhead out, for callers that cache the strip.
    void paint(QPainter& painter, const QSizeF& size, const TimelineValues& values,
               bool withPlayhead = true) const;
    // Only the playhead, for callers that repaint it over a cached strip.
    static void paintPlayhead(QPainter& painter, const QRectF& tracksArea, double playhead,
                              double total, const AppTheme& theme);

    struct Style; // the prepared faces and bars; opaque

private:
    const AppTheme& m_theme;
    std::unique_ptr<Style> m_style;
};

} // namespace corvena
