#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvena {

class CommandRunner;

// Japanese text as espeak-ng can speak it: its Japanese voice reads kana but names each kanji
// ("Chinese letter"), so a kanji-heavy line turns into minutes of noise. KAKASI writes the
// kanji in hiragana; without it, or when it fails, the text is spoken as it is.
class KanaReading {
public:
    // Whether the text holds kanji (Han ideographs) that want a reading.
    static bool needsReading(const QString& text);

    // The text with its kanji in hiragana (kakasi -JH), read through a file written at
    // workPath and removed afterwards; the text itself when kakasi is missing or fails.
    static QCoro::Task<QString> read(CommandRunner& runner, QString text, QString workPath);
};

} // namespace corvena
