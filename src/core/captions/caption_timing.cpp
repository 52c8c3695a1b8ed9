#include "caption_timing.h"

#include "caption_lines.h"
#include "language/text_sentences.h"

#include <algorithm>

namespace corvena {

QStringList CaptionTiming::lines(const QString& text, int width) {
    return CaptionLines::wrap(text, width);
}

namespace {

// The cues of text[from, to): its lines, two to a cue, each cue with where it begins in the
// text (the lines keep the text's characters in order and change only blanks and marks).
void addCues(QList<CaptionTiming::CueText>& cues, const QString& text, qsizetype from,
             qsizetype to) {
    const QStringList all = CaptionTiming::lines(text.mid(from, to - from));
    qsizetype at = from;
    for (qsizetype i = 0; i < all.size(); i += CaptionTiming::cueLines) {
        CaptionTiming::CueText cue;
        cue.text = all.mid(i, CaptionTiming::cueLines).join(QLatin1Char('\n'));
        cue.from = at;
        bool first = true;
        for (const QChar c : cue.text) {
            if (c.isSpace() || c.category() == QChar::Other_Format)
                continue;
            qsizetype found = at;
            while (found < to && text.at(found) != c)
                ++found;
            if (found == to)
                break; // a character the lines changed: the rest stays where it was
            if (first)
                cue.from = found;
            first = false;
            at = found + 1;
        }
        cues << cue;
    }
}

} // namespace

namespace {

using Range = TextSentences::Range;

bool fitsACue(const QString& text, qsizetype from, qsizetype to) {
    return CaptionTiming::lines(text.mid(from, to - from)).size() <= CaptionTiming::cueLines;
}

// Punctuation that ends a clause inside a sentence, in the scripts of the narrations.
bool endsClause(QChar c) {
    static const QString marks = QStringLiteral(",;:、，；：،؛—–");
    return marks.contains(c);
}

// The clauses of text[from, to): each ends after its clause mark (and the blanks after it).
QList<Range> clauses(const QString& text, qsizetype from, qsizetype to) {
    QList<Range> pieces;
    qsizetype start = from;
    for (qsizetype at = from; at < to; ++at) {
        if (!endsClause(text.at(at)))
            continue;
        qsizetype end = at + 1;
        // Outside Chinese and Japanese a clause mark is followed by a blank: one inside a
        // number ("1,000", "1990–2000") or a word ends nothing.
        if (end < to && !text.at(end).isSpace() && !CaptionLines::isWide(text.at(at).unicode()))
            continue;
        pieces << Range{start, end};
        while (end < to && text.at(end).isSpace())
            ++end;
        start = end;
        at = end - 1;
    }
    if (start < to)
        pieces << Range{start, to};
    return pieces;
}

// The ranges, in order, share a cue while they fit its two lines. A range that fits none on
// its own is broken at its clauses first (when `clausesNext`), then between words.
void addRanges(QList<CaptionTiming::CueText>& cues, const QString& text, const QList<Range>& ranges,
               bool clausesNext) {
    qsizetype from = -1;
    qsizetype to = -1;
    bool single = true; // [from, to) is one range
    const auto flush = [&] {
        if (from < 0)
            return;
        QList<Range> parts;
        if (single && clausesNext && !fitsACue(text, from, to))
            parts = clauses(text, from, to);
        if (parts.size() > 1)
            addRanges(cues, text, parts, false);
        else
            addCues(cues, text, from, to);
    };
    for (const Range& range : ranges) {
        if (from >= 0 && fitsACue(text, from, range.to)) {
            to = range.to;
            single = false;
            continue;
        }
        flush();
        from = range.from;
        to = range.to;
        single = true;
    }
    flush();
}

} // namespace

QList<CaptionTiming::CueText> CaptionTiming::cueRanges(const QString& text) {
    // Sentences share a cue while they fit in its two lines; a cue breaks at a sentence's end
    // first, then at a clause's, then between words.
    QList<CueText> cues;
    addRanges(cues, text, TextSentences::sentences(text), true);
    for (qsizetype i = 0; i < cues.size(); ++i)
        cues[i].to = i + 1 < cues.size() ? cues[i + 1].from : text.size();
    if (!cues.isEmpty())
        cues.first().from = 0;
    return cues;
}

QStringList CaptionTiming::cueTexts(const QString& text) {
    QStringList texts;
    for (const CueText& cue : cueRanges(text))
        texts << cue.text;
    return texts;
}

namespace {

struct Heard {
    QString text;
    double first = 0; // the first word's start
    double last = 0;  // the last word's end
};

// The cue's lines as cues of their own, each with its words' times; none when the words do
// not part between the lines.
QList<Heard> byLine(const QString& text, const CaptionTiming::CueText& cue,
                    const QList<SpokenWord>& said) {
    const qsizetype lineBreak = cue.text.indexOf(QLatin1Char('\n'));
    if (lineBreak <= 0)
        return {};
    // The second line starts after as many of the text's characters as the first line shows.
    qsizetype shown = 0;
    for (const QChar c : cue.text.left(lineBreak))
        shown += c.isSpace() || c.category() == QChar::Other_Format ? 0 : 1;
    qsizetype at = cue.from;
    for (; at < cue.to && shown > 0; ++at)
        shown -= text.at(at).isSpace() ? 0 : 1;
    Heard first{cue.text.left(lineBreak), said.first().start, said.first().start};
    Heard second{cue.text.mid(lineBreak + 1), -1, 0};
    for (const SpokenWord& word : said) {
        if (word.position < at) {
            first.last = std::max(first.last, word.end);
        } else {
            if (second.first < 0)
                second.first = word.start;
            second.last = std::max(second.last, word.end);
        }
    }
    if (second.first < 0)
        return {};
    return {first, second};
}

// Each cue with the time its words are said. A cue with no word said (symbols only) joins the
// cue before it, or the one after when it comes first; a cue said for longer than a caption
// should show is split into its lines.
QList<Heard> heardCues(const QString& text, const SpokenWords& words) {
    QList<Heard> heard;
    QString waiting; // wordless cues before the first said one
    for (const CaptionTiming::CueText& cue : CaptionTiming::cueRanges(text)) {
        QList<SpokenWord> said;
        for (const SpokenWord& word : words) {
            if (word.position >= cue.from && word.position < cue.to)
                said << word;
        }
        if (said.isEmpty()) {
            if (!heard.isEmpty())
                heard.last().text += QLatin1Char(' ') + cue.text;
            else
                waiting += cue.text + QLatin1Char(' ');
            continue;
        }
        Heard one{waiting + cue.text, said.first().start, said.first().end};
        waiting.clear();
        for (const SpokenWord& word : said)
            one.last = std::max(one.last, word.end);
        if (one.last - one.first > CaptionTiming::longestCue) {
            QList<Heard> lines = byLine(text, cue, said);
            if (!lines.isEmpty()) {
                lines.first().text.prepend(one.text.left(one.text.size() - cue.text.size()));
                heard << lines;
                continue;
            }
        }
        heard << one;
    }
    return heard;
}

// The narration's word at `position`: its letters, digits and marks, with the joiners inside
// it ("seventy-one").
QString wordText(const QString& text, qsizetype position) {
    qsizetype end = position;
    while (end < text.size()) {
        const QChar c = text.at(end);
        const bool joiner =
            (c == QLatin1Char('-') || c == QLatin1Char('\'') || c == QChar(0x2019)) &&
            end + 1 < text.size() && text.at(end + 1).isLetterOrNumber();
        if (!c.isLetterOrNumber() && !c.isMark() && !joiner && !c.isSurrogate())
            break;
        ++end;
    }
    return text.mid(position, end - position);
}

// The cue's words as the caption shows them: each said word found in its text, in order.
QList<CaptionWord> shownWords(const CaptionCue& cue, const NarrationSpan& scene, double offset) {
    QList<CaptionWord> words;
    qsizetype at = 0;
    for (const SpokenWord& word : scene.words) {
        const double start = offset + word.start;
        if (start < cue.start - CaptionTiming::earliestBeforeWord - 1e-9 || start >= cue.end)
            continue;
        const QString said = wordText(scene.text, word.position);
        if (said.isEmpty())
            continue;
        const qsizetype found = cue.text.indexOf(said, at);
        if (found < 0)
            continue; // a word cut between lines
        words << CaptionWord{start, offset + word.end, found, said.size()};
        at = found + said.size();
    }
    return words;
}

QList<CaptionCue> wordCues(const NarrationSpan& scene) {
    const QList<Heard> heard = heardCues(scene.text, scene.words);
    const double offset = scene.start + scene.lead;
    QList<CaptionCue> cues;
    double previousEnd = scene.start;
    for (qsizetype i = 0; i < heard.size(); ++i) {
        const double start =
            std::max(offset + heard[i].first - CaptionTiming::earliestBeforeWord, previousEnd);
        if (start >= scene.end)
            break;
        double end = offset + heard[i].last + CaptionTiming::latestAfterWord;
        // The next cue shows from just before its first word, so this one makes way.
        if (i + 1 < heard.size())
            end = std::min(end,
                           std::max(offset + heard[i + 1].first - CaptionTiming::earliestBeforeWord,
                                    offset + heard[i].last));
        end = std::min(end, scene.end);
        cues << CaptionCue{start, end, heard[i].text, {}};
        previousEnd = end;
    }
    if (!cues.isEmpty()) {
        CaptionCue& last = cues.last();
        const double wanted = std::max(CaptionTiming::shortestCue,
                                       double(last.text.size()) / CaptionTiming::fastestReading);
        last.end = std::min(scene.end, std::max(last.end, last.start + wanted));
    }
    for (CaptionCue& cue : cues)
        cue.words = shownWords(cue, scene, offset);
    return cues;
}

} // namespace

int CaptionCue::wordAt(double time) const {
    int lit = -1;
    for (qsizetype i = 0; i < words.size() && words[i].start <= time; ++i)
        lit = int(i);
    return lit;
}

QList<CaptionCue> CaptionTiming::sceneCues(const NarrationSpan& scene) {
    if (!scene.words.isEmpty())
        return wordCues(scene);
    const QStringList texts = cueTexts(scene.text);
    qsizetype characters = 0;
    for (const QString& text : texts)
        characters += text.size();

    QList<CaptionCue> cues;
    if (characters == 0 || scene.end <= scene.start)
        return cues;
    // Without a measured narration the text has the whole scene; otherwise it has exactly the
    // time the voice takes.
    const double from = scene.start + scene.lead;
    const double length = scene.spoken > 0 ? scene.spoken : scene.end - from;
    qsizetype before = 0;
    for (const QString& text : texts) {
        const double start = from + length * double(before) / double(characters);
        before += text.size();
        const double end = from + length * double(before) / double(characters);
        if (start >= scene.end)
            break;
        cues << CaptionCue{start, std::min(end, scene.end), text};
    }
    return cues;
}

QList<CaptionCue> CaptionTiming::cues(const QList<NarrationSpan>& scenes) {
    QList<CaptionCue> cues;
    for (const NarrationSpan& scene : scenes)
        cues << sceneCues(scene);
    return cues;
}

QList<NarrationSpan> CaptionTiming::spans(const QStringList& texts, const QList<double>& spoken,
                                          const QList<double>& durations, double crossfade) {
    QList<NarrationSpan> spans;
    double start = 0;
    for (qsizetype i = 0; i < durations.size(); ++i) {
        // Durations 5 and 4 with a crossfade of 1 give spans 0–4 and 4–8: the first span ends
        // where the next clip starts, while the last keeps its full length. lead and the cue lists
        // keep their defaults.
        const double next = start + durations[i] - crossfade;
        double end = start + durations[i];
        if (i + 1 < durations.size())
            end = std::min(end, next);
        spans << NarrationSpan{texts.value(i), start, spoken.value(i), end};
        start = next;
    }
    return spans;
}

} // namespace corvena
