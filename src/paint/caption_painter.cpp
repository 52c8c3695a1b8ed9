/*
 * Places a caption of up to two lines near the bottom of a video frame and draws it on a rounded
 * translucent box. layout finds a font size at which the widest line fits, then derives the box
 * and text rectangles; paint calls it and draws each line with the resulting size. Both split the
 * text with captionLines, pick the font with captionFont and shape lines with CaptionLine, so what
 * is measured matches what is drawn. No state is kept between calls.
 */
#include "caption_painter.h"

#include "text_direction.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

constexpr qreal paddingX = 0.6; // of the font size
constexpr qreal paddingY = 0.3;
constexpr qreal cornerRadius = 0.25;

// Sizes are rounded to whole pixels and never fall below 1, so a fractional size in Layout and the
// font really used can differ by up to half a pixel.
QFont captionFont(const AppTheme& theme, qreal pixels) {
    return theme.font(std::max<qreal>(1, std::round(pixels)), QFont::DemiBold);
}

// Empty lines are dropped before the limit applies: "a\n\nb" gives a and b, while a third
// non-empty line is cut off.
QStringList captionLines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(0, CaptionPainter::lines);
}

// One caption line shaped by Qt's text layout (Arabic joined, Indic clusters formed), laid out
// in its own direction and kept on one line.
class CaptionLine {
public:
    CaptionLine(const QString& text, const QFont& font,
                const QList<QTextLayout::FormatRange>& formats = {})
        : m_layout(text, font) {
        // Formats and options have to be set before beginLayout, since the line is shaped from
        // them.
        m_layout.setFormats(formats);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(textDirection(text));
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        if (m_line.isValid())
            m_line.setLineWidth(0);
        m_layout.endLayout();
    }

    qreal width() const { return m_line.isValid() ? m_line.naturalTextWidth() : 0; }

    // Centred in the box, both ways.
    void draw(QPainter& painter, const QRectF& box) const {
        if (!m_line.isValid())
            return;
        const qreal glyphs = m_line.ascent() + m_line.descent();
        // The line was laid out at width 0: its text starts at x 0 in its own direction, so it
        // is placed by its natural width.
        const QRectF ink = m_line.naturalTextRect();
        const QPointF at(box.center().x() - ink.width() / 2 - ink.left(),
                         box.center().y() - glyphs / 2);
        m_layout.draw(&painter, at);
    }

private:
    QTextLayout m_layout;
    // A handle into m_layout's data, usable only while that layout lives.
    QTextLine m_line;
};

} // namespace

QRectF CaptionPainter::safeArea(const QRectF& frame) {
    return frame.adjusted(frame.width() * safeMargin, frame.height() * safeMargin,
                          -frame.width() * safeMargin, -frame.height() * safeMargin);
}

// A 1920 by 1080 frame gives 47.52, rounded to 48; the same frame upright gives 48 too.
qreal CaptionPainter::basePixels(const QRectF& frame) {
    return std::round(0.044 * std::min(frame.width(), frame.height()));
}

qreal CaptionPainter::bottom(const QRectF& frame) {
    if (frame.height() > frame.width())
        return frame.top() + tallBottom * frame.height();
    return safeArea(frame).bottom();
}

// Sized for two lines at the usual font: at 48 pixels, 124.8 for the lines plus 28.8 of padding
// makes 153.6. It shares its bottom edge with layout's box.
QRectF CaptionPainter::band(const QRectF& frame) {
    const QRectF safe = safeArea(frame);
    const qreal pixels = basePixels(frame);
    const qreal height = lines * pixels * lineHeight + 2 * paddingY * pixels;
    return QRectF(safe.left(), bottom(frame) - height, safe.width(), height);
}

CaptionPainter::Layout CaptionPainter::layout(const QRectF& frame, const QString& text,
                                              const AppTheme& theme) {
    const QRectF safe = safeArea(frame);
    const QStringList shown = captionLines(text);
    qreal pixels = basePixels(frame);
    const auto widest = [&](qreal size) {
        const QFont font = captionFont(theme, size);
        qreal width = 0;
        for (const QString& line : shown)
            width = std::max(width, CaptionLine(line, font).width());
        return width;
    };
    // Whole lines, as the cue has them: a line that would not fit shrinks the font instead of
    // wrapping into a third line.
    const qreal room = safe.width() - 2 * paddingX * pixels;
    for (int i = 0; i < 8 && widest(pixels) > room; ++i)
        pixels = std::max(1.0, pixels * room / widest(pixels) * 0.99);
    const qreal textWidth = widest(pixels);
    const qreal textHeight = qreal(shown.size()) * pixels * lineHeight;
    const QSizeF box(std::min(safe.width(), textWidth + 2 * paddingX * pixels),
                     textHeight + 2 * paddingY * pixels);
    Layout result;
    result.pixels = pixels;
    result.box = QRectF(safe.center().x() - box.width() / 2, bottom(frame) - box.height(),
                        box.width(), box.height());
    result.text = QRectF(result.box.center().x() - textWidth / 2,
                         result.box.top() + paddingY * pixels, textWidth, textHeight);
    return result;
}

void CaptionPainter::paint(QPainter& painter, const QRectF& frame, const QString& text,
                           const AppTheme& theme, const Highlight& highlight) {
    const QStringList shown = captionLines(text);
    if (shown.isEmpty())
        return;
    const Layout where = layout(frame, text, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(where.box, cornerRadius * where.pixels, cornerRadius * where.pixels);
    painter.fillPath(box, QColor(0, 0, 0, boxAlpha));
    const QFont font = captionFont(theme, where.pixels);
    painter.setPen(Qt::white);
    const qreal step = where.pixels * lineHeight;
    qsizetype lineStart = 0; // the line's first character in the text
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Skipped empty lines make offsets uneven, so each line is looked up from the end of the
        // previous one. In "go\ngo" the second search starts at 2 and finds 3, not the first line
        // again.
        lineStart = text.indexOf(shown[i], lineStart);
        QList<QTextLayout::FormatRange> formats;
        // Clips the highlight to this line. In "one two\nthree" a highlight at 8 of length 5
        // misses the first line, which ends at 7, and becomes start 0, length 5 in the second.
        const qsizetype from = std::max(highlight.from, lineStart);
        const qsizetype to =
            std::min(highlight.from + highlight.length, lineStart + shown[i].size());
        if (highlight.from >= 0 && to > from) {
            QTextLayout::FormatRange lit;
            lit.start = int(from - lineStart);
            lit.length = int(to - from);
            lit.format.setForeground(highlight.colour);
            formats << lit;
        }
        // Each line gets the full box width and one step of height, so lines of different lengths
        // are centred separately.
        CaptionLine(shown[i], font, formats)
            .draw(painter, QRectF(where.box.left(), where.text.top() + qreal(i) * step,
                                  where.box.width(), step));
        lineStart += shown[i].size();
    }
    painter.restore();
}

} // namespace corvena
