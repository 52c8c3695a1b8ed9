#include "caption_lines.h"

#include "language/text_language.h"
#include "language/word_boundaries.h"

#include <QTextBoundaryFinder>

namespace corvena {

namespace {

constexpr QChar rightToLeftMark(0x200F);

// Characters a line must not start with: closing punctuation, Japanese small kana, the length
// and iteration marks, and the joiners that glue a character to the one before.
bool noBreakBefore(char32_t c) {
    static const std::u32string_view list =
        U"、。，．：；！？）」』】〕〉》〙〗〛｝］”’・‥…゠〜"
        U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶーゝゞヽヾ々〻"
        U".,:;!?)]}%\u2060\u00A0\u202F\u200D\uFE0F";
    if (list.find(c) != std::u32string_view::npos)
        return true;
    if (c >= 0x31F0 && c <= 0x31FF) // small katakana for Ainu
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// A Japanese particle after the word it follows (を always; は, が, に, で, と, も, の, へ, や
// after kanji or katakana, which they end): a line does not start with it.
bool isParticleAfterWord(char32_t before, char32_t c) {
    if (c == U'を')
        return true;
    static const std::u32string_view particles = U"はがにでともへのや";
    if (particles.find(c) == std::u32string_view::npos)
        return false;
    const QChar::Script script = QChar::script(before);
    return script == QChar::Script_Han || script == QChar::Script_Katakana;
}

// Characters a line must not end with: opening punctuation and the joiners.
bool noBreakAfter(char32_t c) {
    static const std::u32string_view list =
        U"「『（【〔〈《〘〖〚｛［“‘([{\u2060\u00A0\u202F\u200D";
    return list.find(c) != std::u32string_view::npos;
}

char32_t codePointAt(const QString& text, qsizetype index) {
    if (index < 0 || index >= text.size())
        return 0;
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    return c.unicode();
}

char32_t codePointBefore(const QString& text, qsizetype index) {
    if (index <= 0 || index > text.size())
        return 0;
    const QChar c = text.at(index - 1);
    if (c.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 2), c);
    return c.unicode();
}

QStringList graphemes(const QString& text) {
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        pieces << text.mid(from, at - from);
        from = at;
    }
    return pieces;
}

// A narrow character costs wideWidth units, a wide one lineWidth: a line holds
// lineWidth * wideWidth units.
qint64 units(const QString& line, int lineWidth) {
    qint64 total = 0;
    for (const QString& grapheme : graphemes(line)) {
        const char32_t first = codePointAt(grapheme, 0);
        if (QChar::category(first) == QChar::Other_Format)
            continue; // marks and joiners take no room
        total += CaptionLines::isWide(first) ? lineWidth : CaptionLines::wideWidth;
    }
    return total;
}

bool fits(const QString& line, int lineWidth) {
    return units(line, lineWidth) <= qint64(lineWidth) * CaptionLines::wideWidth;
}

// Pieces of a word that is longer than a line, cut between characters but not before one
// that may not start a line.
QStringList cutWord(const QString& word, int lineWidth) {
    QStringList pieces;
    QStringList current;
    for (const QString& grapheme : graphemes(word)) {
        current << grapheme;
        if (fits(current.join(QString()), lineWidth))
            continue;
        QStringList carried{current.takeLast()};
        // One character goes along with one that may not start a line; a run of them (":::")
        // is cut anyway rather than shrinking the line to nothing.
        if (current.size() > 1 && noBreakBefore(codePointAt(carried.first(), 0)))
            carried.prepend(current.takeLast());
        pieces << current.join(QString());
        current = carried;
    }
    if (!current.isEmpty())
        pieces << current.join(QString());
    // A blank inside the word may end up at a piece's edge.
    QStringList trimmed;
    for (const QString& piece : pieces) {
        if (!piece.trimmed().isEmpty())
            trimmed << piece.trimmed();
    }
    return trimmed;
}

// A Japanese particle or ending written as a word of its own, as ICU's dictionary parts it from
// the word before ("私|たち|が", "食|べ|てい|ます"): a line does not start with it. Any single
// hiragana is one (okurigana, particles), and so are these longer ones.
bool isBoundWord(const QString& word) {
    static const QStringList bound = {
        QStringLiteral("たち"),   QStringLiteral("から"),     QStringLiteral("まで"),
        QStringLiteral("より"),   QStringLiteral("には"),     QStringLiteral("では"),
        QStringLiteral("とは"),   QStringLiteral("のは"),     QStringLiteral("ので"),
        QStringLiteral("にも"),   QStringLiteral("でも"),     QStringLiteral("など"),
        QStringLiteral("ます"),   QStringLiteral("ました"),   QStringLiteral("ません"),
        QStringLiteral("せん"),   QStringLiteral("ましょう"), QStringLiteral("です"),
        QStringLiteral("でした"), QStringLiteral("でしょう"), QStringLiteral("てい"),
        QStringLiteral("ている"), QStringLiteral("いる"),     QStringLiteral("ない"),
        QStringLiteral("なく"),   QStringLiteral("たい"),     QStringLiteral("れる"),
        QStringLiteral("られる"), QStringLiteral("せる"),     QStringLiteral("させる")};
    if (word.size() == 1 && QChar::script(word.front().unicode()) == QChar::Script_Hiragana)
        return true;
    return bound.contains(word);
}

// A kanji that ICU's dictionary takes for a word of its own before hiragana is the stem the
// hiragana inflect ("寂|しく", "食|べる"): no break between them.
bool endsSingleKanji(const QString& text, const WordBoundaries& words, qsizetype at) {
    return at >= 1 && QChar::script(text.at(at - 1).unicode()) == QChar::Script_Han &&
           QChar::script(text.at(at).unicode()) == QChar::Script_Hiragana &&
           words.isBoundary(at - 1);
}

bool isLetterLike(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing ||
           category == QChar::Mark_SpacingCombining;
}

// The paragraph cut at its accepted break opportunities; each piece keeps its trailing blank.
// Between two letters with no blank (Chinese, Japanese, Thai) only a word's edge is one.
QStringList segments(const QString& paragraph) {
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
    const WordBoundaries words(paragraph);
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < paragraph.size();
         at = finder.toNextBoundary()) {
        const char32_t before = codePointBefore(paragraph, at);
        const char32_t after = codePointAt(paragraph, at);
        if (noBreakBefore(after) || noBreakAfter(before) || isParticleAfterWord(before, after))
            continue;
        if (isLetterLike(before) && isLetterLike(after) &&
            (!words.isBoundary(at) || isBoundWord(words.wordAt(at)) ||
             endsSingleKanji(paragraph, words, at)))
            continue;
        pieces << paragraph.mid(from, at - from);
        from = at;
    }
    pieces << paragraph.mid(from);
    return pieces;
}

QStringList wrapParagraph(const QString& paragraph, int lineWidth) {
    QStringList lines;
    QString line;
    for (const QString& segment : segments(paragraph)) {
        if (fits((line + segment).trimmed(), lineWidth)) {
            line += segment;
            continue;
        }
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
        line.clear();
        if (fits(segment.trimmed(), lineWidth)) {
            line = segment;
            continue;
        }
        QStringList pieces = cutWord(segment.trimmed(), lineWidth);
        if (pieces.isEmpty())
            continue;
        line = pieces.takeLast() + (segment.endsWith(QLatin1Char(' ')) ? QStringLiteral(" ") : "");
        lines << pieces;
    }
    if (!line.trimmed().isEmpty())
        lines << line.trimmed();
    return lines;
}

} // namespace

bool CaptionLines::isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) ||   // Hangul Jamo
           (c >= 0x2E80 && c <= 0x303E) ||   // CJK radicals, punctuation
           (c >= 0x3041 && c <= 0x33FF) ||   // Kana, CJK symbols
           (c >= 0x3400 && c <= 0x4DBF) ||   // CJK extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||   // CJK ideographs
           (c >= 0xA960 && c <= 0xA97F) ||   // Hangul Jamo extended A
           (c >= 0xAC00 && c <= 0xD7A3) ||   // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) ||   // CJK compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) ||   // CJK compatibility forms
           (c >= 0xFF00 && c <= 0xFF60) ||   // full-width forms
           (c >= 0xFFE0 && c <= 0xFFE6) ||   // full-width signs
           (c >= 0x1F000 && c <= 0x1FAFF) || // emoji, flags, pictographs
           (c >= 0x20000 && c <= 0x3FFFD);   // CJK extensions B and beyond
}

double CaptionLines::length(const QString& line, int lineWidth) {
    return double(units(line, lineWidth)) / double(wideWidth);
}

QStringList CaptionLines::wrap(const QString& text, int lineWidth) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QStringList lines;
    for (const QString& paragraph : plain.split(QLatin1Char('\n'))) {
        const QString collapsed =
            paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        for (QString line : wrapParagraph(collapsed, lineWidth)) {
            if (TextLanguage::isRightToLeft(line) && !line.startsWith(rightToLeftMark))
                line.prepend(rightToLeftMark);
            lines << line;
        }
    }
    return lines;
}

} // namespace corvena
