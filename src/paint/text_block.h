#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace corvena {

// A paragraph wrapped to a width, each line a fixed multiple of the font size high and centred
// horizontally, the way the cards set their texts.
class TextBlock {
public:
    TextBlock(const QString& text, const QFont& font, qreal width, qreal lineHeight);

    qreal height() const { return m_height; }
    int lineCount() const { return m_layout->lineCount(); }
    // The widest line's natural width: more than the block's width when a word did not fit.
    qreal widestLine() const;
    // Each line's text, as it was broken.
    QStringList lines() const;
    // Draws the block with its top edge at top, centred in [left, left + width].
    void draw(QPainter& painter, qreal left, qreal top, const QColor& colour) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    qreal m_lineHeight;
    qreal m_height = 0;
};

} // namespace corvena
