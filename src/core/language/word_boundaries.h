#pragma once

#include <QList>
#include <QString>

namespace corvena {

// Where a text's words begin and end by ICU's word break rules, whose dictionaries find the
// words of Chinese, Japanese, Thai, Khmer… that no blank separates (Qt's boundary finder
// parts them between every character).
class WordBoundaries {
public:
    explicit WordBoundaries(const QString& text);

    // Whether a word begins or ends before text[index]; 0 and the text's size are.
    bool isBoundary(qsizetype index) const;
    // The word that begins at index: up to the next boundary.
    QString wordAt(qsizetype index) const;

private:
    QString m_text;
    QList<qsizetype> m_boundaries; // ascending
};

} // namespace corvena
