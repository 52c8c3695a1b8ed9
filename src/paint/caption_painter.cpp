#include "caption_painter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

constexpr qreal paddingX = 0.6; // of the font size
constexpr qreal paddingY = 0.3;
constexpr qreal cornerRadius = 0.25;

QFont captionFont(const AppTheme& theme, qreal pixels) {
    return theme.font(std::max<qreal>(1, std::round(pixels)), QFont::DemiBold);
}

QStringList captionLines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(0, CaptionPainter::lines);
}

} // namespace

QRectF CaptionPainter::safeArea(const QRectF& frame) {
    return frame.adjusted(frame.width() * safeMargin, frame.height() * safeMargin,
                          -frame.width() * safeMargin, -frame.height() * safeMargin);
}

qreal CaptionPainter::basePixels(const QRectF& frame) {
    return std::round(0.044 * std::min(frame.width(), frame.height()));
}

QRectF CaptionPainter::band(const QRectF& frame) {
    const QRectF safe = safeArea(frame);
    const qreal pixels = basePixels(frame);
    const qreal height = lines * pixels * lineHeight + 2 * paddingY * pixels;
    return QRectF(safe.left(), safe.bottom() - height, safe.width(), height);
}

CaptionPainter::Layout CaptionPainter::layout(const QRectF& frame, const QString& text,
                                              const AppTheme& theme) {
    const QRectF safe = safeArea(frame);
    const QStringList shown = captionLines(text);
    qreal pixels = basePixels(frame);
    const auto widest = [&](qreal size) {
        const QFontMetricsF metrics(captionFont(theme, size));
        qreal width = 0;
        for (const QString& line : shown)
            width = std::max(width, metrics.horizontalAdvance(line));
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
    result.box = QRectF(safe.center().x() - box.width() / 2, safe.bottom() - box.height(),
                        box.width(), box.height());
    result.text = QRectF(result.box.center().x() - textWidth / 2,
                         result.box.top() + paddingY * pixels, textWidth, textHeight);
    return result;
}

void CaptionPainter::paint(QPainter& painter, const QRectF& frame, const QString& text,
                           const AppTheme& theme) {
    const QStringList shown = captionLines(text);
    if (shown.isEmpty())
        return;
    const Layout where = layout(frame, text, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(where.box, cornerRadius * where.pixels, cornerRadius * where.pixels);
    painter.fillPath(box, QColor(0, 0, 0, boxAlpha));
    painter.setFont(captionFont(theme, where.pixels));
    painter.setPen(Qt::white);
    const qreal step = where.pixels * lineHeight;
    for (qsizetype i = 0; i < shown.size(); ++i)
        painter.drawText(
            QRectF(where.box.left(), where.text.top() + qreal(i) * step, where.box.width(), step),
            Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown[i]);
    painter.restore();
}

} // namespace corvena
