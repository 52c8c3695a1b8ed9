#pragma once

#include <QList>
#include <QString>

namespace corvena {

// A text's sentences and words, for speaking and timing: a sentence ends after ".", "!", "?"
// followed by a blank or the end, or after the full stops that need no blank ("。", "！", "？",
// "।", "॥"); a word is a run of letters or digits (Unicode's word boundaries, so Chinese and
// Japanese words too), and symbols are no words.
class TextSentences {
public:
    struct Range {
        qsizetype from = 0; // index of the first character
        qsizetype to = 0;   // one past the last, trailing blanks left out
    };

    static QList<Range> sentences(const QString& text);
    static QList<Range> words(const QString& text);
    // How long a word takes to say, relatively: its vowel groups where its script writes
    // vowels (Latin, Cyrillic, Greek), else its letters and digits; 0 for no letters or digits.
    static int weight(const QString& word);
};

} // namespace corvena
