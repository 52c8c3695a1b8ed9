#pragma once

#include "app_theme.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvena {

// A burned-in caption: white text on a translucent dark box, bottom-centred in the frame's
// safe area (10 % margins on every side); in a tall frame it ends at 78 % of the height, above
// the controls short-video apps lay over the bottom fifth. Measures are in the frame's design
// pixels.
class CaptionPainter {
public:
    static constexpr qreal safeMargin = 0.10;
    static constexpr qreal lineHeight = 1.3;
    static constexpr int boxAlpha = 166; // 65 % of the dark box
    static constexpr int lines = 2;      // a cue's most

    struct Layout {
        QRectF box;
        QRectF text;
        qreal pixels = 0; // the font size, smaller than usual when a line would not fit
    };

    static constexpr qreal tallBottom = 0.78; // of a tall frame's height

    static QRectF safeArea(const QRectF& frame);
    // Where the caption's box ends: the safe area's bottom, in a tall frame tallBottom.
    static qreal bottom(const QRectF& frame);
    // The caption's usual font size: 4.4 % of the frame's short side.
    static qreal basePixels(const QRectF& frame);
    // The band at the bottom of the safe area that any caption of up to two lines stays in;
    // the card's content is laid out above it.
    static QRectF band(const QRectF& frame);
    // text: up to two lines joined with "\n"; each line is kept whole, the font shrunk when a
    // line is wider than the safe area.
    static Layout layout(const QRectF& frame, const QString& text, const AppTheme& theme);
    // The word being said, drawn in the scene's accent ("words" captions); none: from < 0.
    struct Highlight {
        qsizetype from = -1; // in the text, "\n" included
        qsizetype length = 0;
        QColor colour;
    };
    static void paint(QPainter& painter, const QRectF& frame, const QString& text,
                      const AppTheme& theme, const Highlight& highlight);
    static void paint(QPainter& painter, const QRectF& frame, const QString& text,
                      const AppTheme& theme) {
        paint(painter, frame, text, theme, Highlight());
    }
};

} // namespace corvena
