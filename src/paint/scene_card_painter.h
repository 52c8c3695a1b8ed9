#pragma once

#include "app_theme.h"
#include "chart_painter.h"
#include "mini_bars_painter.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvena {

// What a scene card shows, as plain values.
struct SceneCardValues {
    QString type;
    QString title;
    QString headline;
    QString subtitle;
    QColor accent;
    QList<MiniBarPoint> chart; // drawn only for chart types
    // The scene has a background image; image may still be null when it could not be loaded,
    // which leaves the darkened card without a picture.
    bool hasImage = false;
    QImage image;
    QString footer = QStringLiteral("1920 × 1080 · live preview");

    // How much of each middle layer shows; a video fades them in on their own schedules.
    struct Opacity {
        qreal title = 1; // the kicker line
        qreal headline = 1;
        qreal chart = 1;
        qreal subtitle = 1;
        qreal bar = 1; // the accent bar under the kicker
    };
    Opacity opacity;
    // How far each moving part has come (SceneMotion); the defaults are the still card.
    struct Progress {
        qreal chart = 1; // the bars grown (each after the one before), the pie swept round
        qreal count = 1; // a stat card's number counted up
        qreal rise = 0;  // the headline's distance below its place
        qreal zoom = 1;  // the photo's window, zoomed in and panned (each axis -1 to 1)
        QPointF pan;
    };
    Progress progress;
    // The scene moves in a video (its "Motion" switch), and its place in the video, which
    // varies the photo's drift.
    bool motion = false;
    int drift = 0;
    // The studio's own chrome: type tag, footer, border and rounded corners. A video frame is
    // the whole card and shows none of it.
    bool chrome = true;
    // A video shows the full-size chart (a pie for "pie_chart"); the preview the mini bars.
    bool fullChart = false;
    // The language the texts are written in ("de"), for the chart's numbers; "" reads English.
    QString language;
    // The headline's size when a frame asks for another than the type's (0: headlineSize), and
    // the least it may shrink to when it is one token wider than the column.
    qreal headlinePixels = 0;
    qreal minimumHeadlinePixels = 0;
};

// The designed card of one scene, drawn at any size: every measure is in the painter's logical
// pixels, so a caller that wants a frame of another resolution scales the painter
// (paintScaled).
class SceneCardPainter {
public:
    static constexpr qreal radius = 12;
    static constexpr qreal sideMargin = 36;
    static constexpr qreal titlePixels = 12;
    static constexpr qreal titleSpacing = 1.5;
    static constexpr qreal subtitlePixels = 15;
    static constexpr qreal tagPixels = 10;
    static constexpr qreal footerPixels = 10;
    static constexpr QSizeF accentBar{48, 3};

    // Where everything goes on a card of a given size; shared by painting and tests.
    struct Layout {
        QRectF card;
        QRectF tag;
        QRectF title; // empty when there is no title
        QRectF accentBar;
        QRectF headline; // empty when there is no headline
        qreal headlinePixels = 0;
        QRectF chart;    // empty when no chart is drawn
        QRectF subtitle; // empty when there is no subtitle
        QRectF footer;
    };

    static int headlineSize(const QString& type, const QString& headline);
    // The headline's size on a column of this width: the type's size (or the one asked for);
    // a headline of one unbreakable token (a number, an address) wider than the column shrinks
    // to its width, to minimumHeadlinePixels at least, before it breaks.
    static qreal headlinePixelsFor(const SceneCardValues& values, qreal width,
                                   const AppTheme& theme);
    // The headline as it is laid out: breaks allowed after its separators (",", "/", ".", "-",
    // …) by invisible marks, so a long number or address breaks there and not inside a group.
    static QString breakableHeadline(const QString& headline);
    static bool isChart(const QString& type);
    static bool showsChart(const SceneCardValues& values);
    static QColor headlineColour(const SceneCardValues& values, const AppTheme& theme);

    // The picture cropped and scaled to cover a card of this size, once: a card given an image of
    // its own size draws it without scaling.
    static QImage coverImage(const QImage& image, const QSize& size);

    // The card in two parts, so that a caller drawing many frames of one scene can keep the
    // background (fill, glow, photo and its dark layer) and draw only the texts and chart.
    enum Part { Background = 1, Content = 2, Whole = Background | Content };

    static Layout layout(const SceneCardValues& values, const QRectF& card, const AppTheme& theme);
    static void paint(QPainter& painter, const QRectF& card, const SceneCardValues& values,
                      const AppTheme& theme, int parts = Whole);
    // Draws the card as it looks at designSize, scaled to fill target (same aspect assumed),
    // for frames larger or smaller than the preview.
    static void paintScaled(QPainter& painter, const QRectF& target, const SceneCardValues& values,
                            const AppTheme& theme, const QSizeF& designSize = {960, 540},
                            int parts = Whole);
};

} // namespace corvena
