#pragma once

#include <QString>
#include <QStringList>

namespace corvena {

// The language a text is written in, told offline from the text alone: its Unicode script
// first (Han and Kana, Hangul, Arabic, Hebrew, Cyrillic, Greek, Devanagari, Thai…), then, for
// Latin script, the most common short words of each language. Languages are lower-case ISO
// 639-1 codes where one exists ("ja", "de", "ar"), else ISO 639-3.
class TextLanguage {
public:
    // The text's language, or "" when it cannot be told (no letters, too few words, a tie).
    // candidates: the languages a Latin-script text may be told as (those that have a voice);
    // empty allows every language the check knows. Scripts of one language ignore it.
    static QString detect(const QString& text, const QStringList& candidates = {});

    // Whether the text is mostly in a script read right to left.
    static bool isRightToLeft(const QString& text);

    // The language's English name ("Japanese"), or the code itself when Qt does not know it.
    static QString name(const QString& code);

    // The language part of a tag ("en-gb" gives "en", "zh_CN" gives "zh"), lower case, with
    // espeak-ng's Chinese tags ("cmn", "yue") read as "zh".
    static QString primary(const QString& tag);

    // Sentences joined for speaking and captions: after one that ends in Chinese or Japanese
    // with the ideographic full stop ("。", no space), in Devanagari, Bengali or Gurmukhi with
    // the danda ("। "), else with ". ".
    static QString joinSentences(const QStringList& sentences);

    // The Latin-script languages the word check knows.
    static QStringList latinLanguages();
};

} // namespace corvena
