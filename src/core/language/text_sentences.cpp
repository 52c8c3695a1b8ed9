/*
 * Cuts a text into sentence and word ranges and estimates how long a word takes to say. Ranges are
 * half-open UTF-16 positions into the caller's string, in ascending order. Sentences come from a
 * single scan for end marks, words from Qt's boundary finder with hyphenated and apostrophe pieces
 * put back together, and weights from counting vowel groups.
 */
#include "text_sentences.h"

#include <QTextBoundaryFinder>

namespace corvena {

namespace {

bool endsWithoutBlank(QChar c) {
    return QStringLiteral("\u3002\uFF01\uFF1F\u0964\u0965").contains(c);
}

bool endsBeforeBlank(QChar c) {
    return QStringLiteral(".!?\u2026").contains(c);
}

// Closing quotes and brackets that stay with the sentence they end.
bool closes(QChar c) {
    return c.category() == QChar::Punctuation_Close ||
           c.category() == QChar::Punctuation_FinalQuote || c == QLatin1Char('"') ||
           c == QLatin1Char('\'') || c == QChar(0x300D) || c == QChar(0x300F);
}

bool isVowel(QChar c) {
    // Drops the accent first, so "é" is looked up as "e".
    const QChar base =
        c.decomposition().isEmpty() ? c.toLower() : c.decomposition().at(0).toLower();
    return QStringLiteral("aeiouy\u0430\u0435\u0451\u0438\u043E\u0443\u044B\u044D\u044E\u044F"
                          "\u0456\u0457\u0454\u03B1\u03B5\u03B7\u03B9\u03BF\u03C5\u03C9")
        .contains(base);
}

bool writesVowels(QChar c) {
    const QChar::Script script = c.script();
    return script == QChar::Script_Latin || script == QChar::Script_Cyrillic ||
           script == QChar::Script_Greek;
}

} // namespace

QList<TextSentences::Range> TextSentences::sentences(const QString& text) {
    QList<Range> ranges;
    qsizetype from = 0;
    // Trims blanks on both sides, records the range unless nothing is left, and always moves the
    // start on to the cut.
    auto close = [&](qsizetype to) {
        while (from < to && text.at(from).isSpace())
            ++from;
        qsizetype end = to;
        while (end > from && text.at(end - 1).isSpace())
            --end;
        if (end > from)
            ranges << Range{from, end};
        from = to;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // In "It is 3.5 m. Go." the first dot is followed by a digit and is passed over; the
        // ranges are 0 to 12 and 13 to 16.
        const bool stop =
            endsWithoutBlank(c) ||
            (endsBeforeBlank(c) &&
             (i + 1 == text.size() || text.at(i + 1).isSpace() || closes(text.at(i + 1))));
        if (!stop)
            continue;
        // Takes in the whole run of marks and closing quotes, so "?!" or "..." ends one sentence
        // instead of several.
        qsizetype end = i + 1;
        while (end < text.size() && (closes(text.at(end)) || endsBeforeBlank(text.at(end)) ||
                                     endsWithoutBlank(text.at(end))))
            ++end;
        if (end < text.size() && !text.at(end).isSpace() && !endsWithoutBlank(c))
            continue; // "3.5", "e.g." inside a word
        close(end);
        // The loop's own increment then continues right after the run.
        i = end - 1;
    }
    // Text after the last end mark is a sentence too.
    close(text.size());
    return ranges;
}

QList<TextSentences::Range> TextSentences::words(const QString& text) {
    QList<Range> ranges;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to >= 0; to = finder.toNextBoundary()) {
        bool spoken = false;
        // A piece without a letter or digit is a blank or symbol and yields no word.
        for (qsizetype i = from; i < to && !spoken; ++i)
            spoken = text.at(i).isLetterOrNumber();
        // A joined word ("seventy-one", "don't") is one word: the finder cuts it at the mark.
        if (spoken && !ranges.isEmpty() && ranges.last().to + 1 == from &&
            (text.at(from - 1) == QLatin1Char('-') || text.at(from - 1) == QLatin1Char('\'') ||
             text.at(from - 1) == QChar(0x2019)))
            ranges.last().to = to;
        else if (spoken)
            ranges << Range{from, to};
        from = to;
    }
    return ranges;
}

// Neighbouring vowels count once: "banana" weighs 3, "queue" 1. A word without vowels in such a
// script, like "hmm", still weighs 1, and "2024" weighs 4 by its digits.
int TextSentences::weight(const QString& word) {
    int letters = 0;
    int groups = 0;
    bool vowels = false;
    bool inVowel = false;
    for (const QChar c : word) {
        // Punctuation separates vowels, so "co-op" has two groups.
        if (!c.isLetterOrNumber() && !c.isMark()) {
            inVowel = false;
            continue;
        }
        if (c.isLetterOrNumber())
            ++letters;
        if (c.isNumber()) {
            ++groups; // a digit is about a syllable said
            inVowel = false;
            continue;
        }
        if (writesVowels(c)) {
            vowels = true;
            const bool vowel = isVowel(c);
            if (vowel && !inVowel)
                ++groups;
            inVowel = vowel;
        }
    }
    if (letters == 0)
        return 0;
    return vowels ? std::max(groups, 1) : letters;
}

} // namespace corvena
