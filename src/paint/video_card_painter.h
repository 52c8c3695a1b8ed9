#pragma once

#include "app_theme.h"
#include "scene_card_painter.h"

#include <QRectF>
#include <QSizeF>

class QPainter;

namespace corvena {

// The scene card as a video frame of any shape: the background (and photo) covers the whole
// frame; the card's texts and chart are laid out by SceneCardPainter in the frame above the
// captions' band when captions are burned in, inside the title-safe area, and drawn smaller
// when they would not fit, so nothing is cut off; the headline stays readable at any scale
// (minimumHeadlineShare), and a chart that cannot fit gives way first. A 16:9 frame whose content
// fits is drawn exactly as the preview's card.
class VideoCardPainter {
public:
    // Where the content is laid out: a card of card's size, drawn at scale with its top left
    // corner at origin.
    struct Fit {
        QRectF card;
        qreal scale = 1;
        QPointF origin;
        SceneCardPainter::Layout layout; // in the card's coordinates
        // What is drawn: the scene's values with the headline's size for this scale, and
        // without the chart when it had to give way.
        SceneCardValues values;
    };

    // The headline never draws smaller than this share of the frame's height.
    static constexpr qreal minimumHeadlineShare = 0.04;
    // The rest of the card never scales below this, while a chart may give way instead.
    static constexpr qreal minimumScale = 0.5;
    // The values drawn at scale in the frame: the headline at its designed size or at the
    // least share of the frame, whichever is larger.
    static SceneCardValues atScale(const SceneCardValues& values, const QRectF& frame, qreal scale);

    // Graphics stay 5 % in from every edge, as broadcasters keep them, whatever screen crops the
    // picture.
    static constexpr qreal titleSafeMargin = 0.05;
    static QRectF titleSafeArea(const QRectF& frame);
    // The part of the frame the content may use: the title-safe area, above the captions' band
    // when captions are burned in.
    static QRectF contentArea(const QRectF& frame, bool captions);
    static Fit fit(const SceneCardValues& values, const QRectF& frame, bool captions,
                   const AppTheme& theme);
    // The content's rectangles in frame coordinates.
    static SceneCardPainter::Layout placed(const Fit& fit);

    static void paint(QPainter& painter, const QRectF& frame, const SceneCardValues& values,
                      const AppTheme& theme, bool captions, int parts = SceneCardPainter::Whole);
    // Draws at designSize, scaled to fill target.
    static void paintScaled(QPainter& painter, const QRectF& target, const SceneCardValues& values,
                            const AppTheme& theme, const QSizeF& designSize, bool captions,
                            int parts = SceneCardPainter::Whole);
};

} // namespace corvena
