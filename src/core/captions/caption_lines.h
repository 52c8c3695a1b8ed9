#pragma once

#include <QString>
#include <QStringList>

namespace corvena {

// Caption lines broken by the script's rules. Words are kept whole at the break opportunities
// of Unicode's line breaking (spaces in Latin, Cyrillic, Arabic…; between words in Chinese and
// Japanese, as ICU's dictionary finds them), never inside a word joiner, a no-break space or a
// joined emoji, never before closing punctuation and never before a Japanese small kana, length
// mark, particle or ending.
//
// Lengths are counted in characters as a reader sees them (grapheme clusters): a line holds
// up to `width` of them in narrow scripts and up to `wideWidth` wide (CJK) ones, a mixed line
// in proportion.
class CaptionLines {
public:
    static constexpr int width = 42;
    static constexpr int wideWidth = 18;

    // The text's lines: a line break in the text starts a new line, runs of blanks become one
    // space, empty lines are dropped (a blank line would end a cue in either file format), and a
    // word longer than a line is cut between characters. A line written mostly right to left
    // starts with a right-to-left mark, so a player lays it out right to left even when it
    // begins with a Latin word or a number.
    static QStringList wrap(const QString& text, int lineWidth = width);

    // The line's length in narrow characters: wide ones count lineWidth / wideWidth each.
    static double length(const QString& line, int lineWidth = width);
    // Whether the code point is East Asian wide or full-width.
    static bool isWide(char32_t c);
};

} // namespace corvena
