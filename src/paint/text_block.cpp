/*
 * Wraps a text once, in the constructor, and keeps the finished layout for measuring and drawing.
 * The width fixes the line breaks and the line height fixes the vertical step, so the height, line
 * count, widest line and drawing all read the same QTextLayout. A block of another width or font
 * needs a new TextBlock.
 */
#include "text_block.h"

#include "text_direction.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace corvena {

TextBlock::TextBlock(const QString& text, const QFont& font, qreal width, qreal lineHeight)
    : m_layout(std::make_unique<QTextLayout>(text, font))
    , m_lineHeight(lineHeight) {
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(textDirection(text));
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);
    // pixelSize() is -1 for a font sized in points; its size is then converted at 96 dpi, so 12 pt
    // counts as 16 pixels.
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const qreal step = pixels * lineHeight;
    m_layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(width);
        // Each line sits in a box of the set line height, its glyphs centred in that box.
        const qreal glyphs = line.ascent() + line.descent();
        // Glyphs taller than the step give a negative offset: at a step of 22, glyphs 24 high
        // start 1 above their box, and the next line still starts 22 further down.
        line.setPosition(QPointF(0, y + (step - glyphs) / 2));
        y += step;
    }
    m_layout->endLayout();
    // Until here the member held the multiple passed in; from now on it holds the step in pixels.
    m_lineHeight = step;
    m_height = y;
}

qreal TextBlock::widestLine() const {
    qreal widest = 0;
    for (int i = 0; i < m_layout->lineCount(); ++i)
        widest = std::max(widest, m_layout->lineAt(i).naturalTextWidth());
    return widest;
}

QStringList TextBlock::lines() const {
    QStringList result;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        result << m_layout->text().mid(line.textStart(), line.textLength());
    }
    return result;
}

void TextBlock::draw(QPainter& painter, qreal left, qreal top, const QColor& colour) const {
    painter.save();
    painter.setPen(colour);
    m_layout->draw(&painter, QPointF(left, top));
    painter.restore();
}

} // namespace corvena
