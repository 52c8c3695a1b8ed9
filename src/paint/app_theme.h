#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvena {

// The one dark theme. Painters and widgets take their colours from here, never from literals, so
// the whole product changes together.
struct AppTheme {
    // The colour emoji face (Debian's fonts-noto-color-emoji), after every text face's families.
    static constexpr const char* emojiFamily = "Noto Color Emoji";

    QColor windowBackground;
    QColor surface; // cards and panels
    QColor border;  // borders and dividers
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor text; // titles at weight 600
    QColor textSecondary;
    QColor textMuted; // muted text and small labels
    QColor success;
    QColor warning;
    QColor tooltipBackground;
    QColor tooltipText;

    qreal smallLabelLetterSpacing;
    int tooltipRadius;
    int tooltipFontSize;
    int titleWeight;

    // Shapes and sizes shared by every view, in logical pixels.
    int cardRadius;    // cards, panels, banners
    int controlRadius; // buttons, inputs, drop-downs
    int bodyFontSize;
    int smallFontSize; // captions, details, status lines
    int sectionLabelFontSize;
    qreal sectionLabelLetterSpacing;
    int sectionLabelWeight;
    qreal tintOpacity;       // pills and banners: the fill at this share of their colour
    qreal tintBorderOpacity; // and their border at this share

    // Families in order of preference: the designed face first, then what Linux desktops have.
    QStringList fontFamilies;
    QStringList monoFamilies;

    // The studio's surfaces.
    QColor stageBackground; // behind the preview card and inside silent narration blocks
    QColor raised;          // user bubbles, the slider's empty track
    QColor pending;         // icons of stages still ahead
    QColor cyan;
    QColor violet;
    QColor amber;
    QColor green;
    // Mini chart bars repeat these by position.
    QList<QColor> chartSeries;

    // A face of the family list at a size in pixels (fractions allowed) and a weight.
    QFont font(qreal pixels, int weight = QFont::Normal) const;
    QFont monoFont(qreal pixels, int weight = QFont::Normal) const;

    // colour at a fraction of its opacity.
    static QColor withAlpha(const QColor& colour, qreal opacity);
    // colour at a fraction of its opacity laid over an opaque colour, as one opaque colour.
    static QColor over(const QColor& colour, qreal opacity, const QColor& under);

    static const AppTheme& dark();
};

} // namespace corvena
