// Caption cues from narration, and the SubRip and WebVTT files, read back by a strict reader
// and by the real ffmpeg.
#include "captions/caption_timing.h"
#include "captions/caption_writer.h"
#include "language/text_sentences.h"
#include "support/caption_files.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"

#include <QTest>

using namespace corvena;

namespace {

// What a viewer reads: the cue lines joined with spaces.
QString spoken(const QList<CaptionCue>& cues) {
    // A line break inside a cue becomes a space, the same as the joint between two cues. The
    // result can then be compared with the joined lines of the whole text, wherever the cuts
    // between cues fell.
    QStringList texts;
    for (const CaptionCue& cue : cues)
        texts << QString(cue.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return texts.join(QLatin1Char(' '));
}

// Each piece is a trap for one of the formats: the arrow separates the two times of a timing line,
// the ampersand and angle brackets are markup in WebVTT, the bold tag is markup in SubRip too, and
// the braces hold an ASS override. The line break and the length force several lines and cues.
const QString awkward = QStringLiteral("Profit < cost & \"risk\" --> {\\an8}<b>truth</b>\n"
                                       "second line of the headline. More to say after it");

// A cue as ffmpeg's ASS output gives it: times in hundredths, the text unescaped.
struct AssCue {
    qint64 start = 0;
    qint64 end = 0;
    QString text;
};

qint64 hundredths(const QString& time) {
    const QStringList parts = time.split(QLatin1Char(':'));
    const QStringList seconds = parts.value(2).split(QLatin1Char('.'));
    return parts.value(0).toLongLong() * 360000 + parts.value(1).toLongLong() * 6000 +
           seconds.value(0).toLongLong() * 100 + seconds.value(1).toLongLong();
}

QList<AssCue> assCues(const QString& ass) {
    QList<AssCue> cues;
    // The loop variable is a copy, so that the carriage return can be cut from it. Left in, it
    // would end up at the end of the cue's text, which is the last field of the line.
    for (QString line : ass.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        // Only event lines hold cues; the header and style lines of the ASS output are passed
        // over. The prefix is ten characters long, which is what mid(10) cuts off below.
        if (!line.startsWith(QStringLiteral("Dialogue: ")))
            continue;
        // Nine fields before the text, which may hold commas itself.
        const QStringList fields = line.mid(10).split(QLatin1Char(','));
        QString text = fields.mid(9).join(QLatin1Char(','));
        // The joiners go last. Were they removed first, a backslash kept apart from a following N
        // by a joiner would turn into a line break here.
        text.replace(QStringLiteral("\\N"), QStringLiteral("\n"));
        text.replace(QStringLiteral("\\{"), QStringLiteral("{"));
        text.replace(QStringLiteral("\\}"), QStringLiteral("}"));
        text.remove(QChar(0x2060)); // the invisible joiners of the SubRip file
        // Fields 1 and 2 are the start and end, after the layer in field 0. A line with too few
        // fields gives zero times and an empty text, which then fails the caller's comparison
        // instead of reading out of range.
        cues << AssCue{hundredths(fields.value(1)), hundredths(fields.value(2)), text};
    }
    return cues;
}

} // namespace

// Each test makes its own cues with CaptionTiming, passes them to CaptionWriter where files
// matter, and compares what a reader gets back with the cues it began from. The tests share no
// state. A slot ending in _data supplies the rows for the test of the same name, which Qt Test
// runs once per row.
class TestCaptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("short") << QStringLiteral("Bees matter") << QStringList{"Bees matter"};
        QTest::newRow("42 fit on one line")
            << QString(42, QLatin1Char('a')) << QStringList{QString(42, QLatin1Char('a'))};
        // The first line has 40 characters. The next word would make it 46, over the limit of 42,
        // so the line breaks at the space before it and that space is dropped.
        QTest::newRow("wrapped at a space")
            << QStringLiteral("Bees pollinate about a third of the food crops we eat every day")
            << QStringList{"Bees pollinate about a third of the food", "crops we eat every day"};
        // Both kinds of line ending count as one break, and the empty line between them gives no
        // caption line.
        QTest::newRow("a line break starts a line")
            << QStringLiteral("one\ntwo\r\n\nthree") << QStringList{"one", "two", "three"};
        QTest::newRow("a word longer than a line is cut")
            << QString(50, QLatin1Char('x'))
            << QStringList{QString(42, QLatin1Char('x')), QString(8, QLatin1Char('x'))};
        QTest::newRow("runs of spaces") << QStringLiteral("  a \t  b  ") << QStringList{"a b"};
        // The bee takes two UTF-16 units, so after 41 letters it would need units 42 and 43.
        // Cutting at 42 would leave half a character on each line, so the whole of it moves down.
        QTest::newRow("a surrogate pair stays whole")
            << QString(41, QLatin1Char('x')) + QStringLiteral("\U0001F41D")
            << QStringList{QString(41, QLatin1Char('x')), QStringLiteral("\U0001F41D")};
    }
    void lines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(CaptionTiming::lines(text), lines);
        // Sizes are counted in UTF-16 units, as QString does, so the limit holds for the surrogate
        // pair as well.
        for (const QString& line : CaptionTiming::lines(text))
            QVERIFY(line.size() <= CaptionTiming::lineLength);
    }

    void cuesShareTheNarrationByCharacters() {
        // Three lines: a cue of two, then a cue of one, over 6 seconds from 10 s.
        const QString text =
            QStringLiteral("Bees pollinate about a third of the food crops we eat every day and "
                           "that matters to all of us here");
        // The values after the text are the start, the seconds of narration and the scene's end.
        // The end at 30 s is far behind the voice, so it plays no part and the last cue stops at
        // 10 + 6 = 16.
        const QList<CaptionCue> cues = CaptionTiming::sceneCues({text, 10, 6, 30});
        QCOMPARE(cues.size(), 2);
        QCOMPARE(cues[0].text,
                 QStringLiteral("Bees pollinate about a third of the food\ncrops we eat every "
                                "day and that matters to"));
        QCOMPARE(cues[1].text, QStringLiteral("all of us here"));
        QCOMPARE(cues[0].start, 10.0);
        QCOMPARE(cues[1].start, cues[0].end);
        QCOMPARE(cues[1].end, 16.0);
        // The line break counts as a character: the first cue has 40 + 1 + 42 = 83 and the second
        // 14. The first therefore gets 83 / 97 of the 6 seconds and ends at about 15.13 s.
        const double share =
            double(cues[0].text.size()) / double(cues[0].text.size() + cues[1].text.size());
        QCOMPARE(cues[0].end, 10 + 6 * share);
    }

    void cuesNeverPassTheScenesEnd() {
        // The replacement puts spaces into the run of letters, so it wraps as ordinary words. The
        // narration would last from 2 s to 12 s, but the scene ends at 5 s.
        const QList<CaptionCue> cues = CaptionTiming::sceneCues(
            {QString(200, QLatin1Char('a')).replace(QStringLiteral("aaaaaaaaa"), "aaaa aaaa "), 2,
             10, 5});
        QVERIFY(!cues.isEmpty());
        for (const CaptionCue& cue : cues) {
            // The start must lie strictly before the end of the scene, since a cue starting right
            // at it would have no time on screen.
            QVERIFY(cue.start < 5);
            QVERIFY(cue.end <= 5);
        }
    }

    void withoutNarrationTheTextHasTheScene() {
        // With zero seconds of narration there is nothing to share out, so the cue lasts from the
        // scene's start at 1 s to its end at 4 s. An empty text gives no cue at all, although its
        // scene has time.
        const QList<CaptionCue> cues = CaptionTiming::sceneCues({QStringLiteral("Quiet"), 1, 0, 4});
        QCOMPARE(cues.size(), 1);
        QCOMPARE(cues[0].start, 1.0);
        QCOMPARE(cues[0].end, 4.0);
        QVERIFY(CaptionTiming::sceneCues({QString(), 0, 0, 4}).isEmpty());
    }

    void spansFollowTheCrossfades() {
        // Clips of 4, 5 and 6 s with 0.5 s crossfades start at 0, 3.5 and 8; a scene's
        // captions end where the next scene starts.
        const QList<NarrationSpan> spans =
            CaptionTiming::spans({"a", "b", "c"}, {3.8, 2, 1}, {4, 5, 6}, 0.5);
        QCOMPARE(spans.size(), 3);
        QCOMPARE(spans[0].start, 0.0);
        QCOMPARE(spans[0].end, 3.5);
        QCOMPARE(spans[1].start, 3.5);
        QCOMPARE(spans[1].end, 8.0);
        QCOMPARE(spans[2].start, 8.0);
        // No crossfade follows the last clip, so it keeps its full length: 8 + 6 = 14. The earlier
        // ones each give up 0.5 s to the next scene.
        QCOMPARE(spans[2].end, 14.0);
        const QList<CaptionCue> cues = CaptionTiming::cues(spans);
        QCOMPARE(cues[0].end, 3.5); // spoken until 3.8, but the next scene starts at 3.5
        // Joined plainly, the scenes follow each other.
        QCOMPARE(CaptionTiming::spans({"a", "b"}, {1, 1}, {4, 5}, 0)[1].start, 4.0);
    }

    void timestamps_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("vtt");
        QTest::newRow("zero") << 0.0 << "00:00:00,000"
                              << "00:00:00.000";
        // Rounding has to happen on the whole time, before it is split into parts: 3.4996 s is
        // 3500 ms. Cutting off the decimals would give 499 ms.
        QTest::newRow("rounded") << 3.4996 << "00:00:03,500"
                                 << "00:00:03.500";
        // 3723.25 is 1 * 3600 + 2 * 60 + 3.25, so each field is different and a swap between them
        // would show.
        QTest::newRow("hours") << 3723.25 << "01:02:03,250"
                               << "01:02:03.250";
    }
    void timestamps() {
        QFETCH(double, seconds);
        QFETCH(QString, srt);
        QFETCH(QString, vtt);
        // The two formats differ in the decimal sign alone: a comma in SubRip, a point in WebVTT.
        QCOMPARE(CaptionWriter::timestamp(seconds, QLatin1Char(',')), srt);
        QCOMPARE(CaptionWriter::timestamp(seconds, QLatin1Char('.')), vtt);
    }

    void awkwardTextReadsBackAsTyped() {
        const QList<CaptionCue> cues = CaptionTiming::sceneCues({awkward, 0.25, 4.5, 6});
        // At least two cues are needed, so that the cut between cues is tested along with the
        // escaping.
        QVERIFY(cues.size() >= 2);
        const test::ReadCaptions srt = test::readSrt(CaptionWriter::srt(cues));
        QVERIFY2(srt.error.isEmpty(), qPrintable(srt.error));
        const test::ReadCaptions vtt = test::readWebVtt(CaptionWriter::webVtt(cues));
        QVERIFY2(vtt.error.isEmpty(), qPrintable(vtt.error));
        QCOMPARE(srt.cues.size(), cues.size());
        QCOMPARE(vtt.cues.size(), cues.size());
        for (qsizetype i = 0; i < cues.size(); ++i) {
            QCOMPARE(srt.cues[i].text, cues[i].text);
            QCOMPARE(vtt.cues[i].text, cues[i].text);
            // Times are compared in whole milliseconds, the resolution of both files.
            QCOMPARE(srt.cues[i].startMs, qRound64(cues[i].start * 1000));
            QCOMPARE(vtt.cues[i].endMs, qRound64(cues[i].end * 1000));
        }
        // The first line is the headline's own, cut only where it is too long.
        QVERIFY(cues[0].text.startsWith(QStringLiteral("Profit < cost & \"risk\" -->")));
        // Joining all cues again shows that no word was lost or repeated where one cue ends and
        // the next begins.
        QCOMPARE(spoken(cues), CaptionTiming::lines(awkward).join(QLatin1Char(' ')));
    }

    void ffmpegReadsTheFiles() {
        // ffmpeg reads both files as subtitle inputs; its ASS rendering of them holds the same
        // cues, times and texts, so no text was taken for markup or for a timing line.
        test::IsolatedEnvironment env;
        SystemCommandRunner runner;
        const QList<CaptionCue> cues = CaptionTiming::sceneCues({awkward, 0.25, 4.5, 6});
        const QString video = env.root() + QStringLiteral("/talk.mp4");
        // The paths come back in the order of the formats asked for, with the video's suffix
        // replaced. The video itself does not exist and is not needed.
        const QStringList written = CaptionWriter::writeBeside(video, cues, {"srt", "vtt"});
        QCOMPARE(written, QStringList({env.root() + QStringLiteral("/talk.srt"),
                                       env.root() + QStringLiteral("/talk.vtt")}));
        for (const QString& input : written) {
            const CommandResult result = test::waitFor(
                runner.run(QStringLiteral("ffmpeg"),
                           {"-hide_banner", "-v", "error", "-i", input, "-f", "ass", "-"}));
            QVERIFY2(result.exitCode == 0, qPrintable(result.stderrText));
            // ffmpeg can complain about a line of its input and still exit with 0, so its error
            // output must be empty too.
            QVERIFY2(result.stderrText.isEmpty(), qPrintable(result.stderrText));
            const QList<AssCue> read = assCues(result.stdoutText);
            QCOMPARE(read.size(), cues.size());
            for (qsizetype i = 0; i < cues.size(); ++i) {
                // ASS keeps hundredths of a second, so the cue times are rounded to that before
                // the comparison.
                QCOMPARE(read[i].start, qRound64(cues[i].start * 100));
                QCOMPARE(read[i].end, qRound64(cues[i].end * 100));
                QCOMPARE(read[i].text, cues[i].text);
            }
        }
    }

    // Word-timed cues: the WebVTT file carries each word's start as a timestamp tag before it,
    // inside its cue and in order, which the strict reader and ffmpeg read past; SubRip stays
    // plain.
    void webVttCarriesTheWordTimes() {
        NarrationSpan span{QStringLiteral("Oceans absorb heat & keep warming. That is why the "
                                          "water rises a little more each year after year."),
                           0.5, 6, 9};
        double at = 0.1;
        for (const TextSentences::Range& word : TextSentences::words(span.text)) {
            // Word times count from the start of the narration, not of the video. Each word lasts
            // 0.3 s and the next starts 0.35 s after it did.
            span.words << SpokenWord{word.from, at, at + 0.3};
            at += 0.35;
        }
        const QList<CaptionCue> cues = CaptionTiming::sceneCues(span);
        QCOMPARE(cues.size(), 2);
        const QString file = CaptionWriter::webVtt(cues);
        // The span starts at 0.5 s, so the words fall at 0.5 + 0.1 = 0.6 s, then 0.95, 1.3 and
        // 1.65. The ampersand is not a word: it has no tag and uses up no time, but it is escaped.
        QVERIFY2(file.contains(QStringLiteral("\n<00:00:00.600>Oceans <00:00:00.950>absorb "
                                              "<00:00:01.300>heat &amp; <00:00:01.650>keep")),
                 qPrintable(file));
        const test::ReadCaptions vtt = test::readWebVtt(file);
        QVERIFY2(vtt.error.isEmpty(), qPrintable(vtt.error));
        QCOMPARE(vtt.cues.size(), cues.size());
        for (qsizetype i = 0; i < cues.size(); ++i) {
            QCOMPARE(vtt.cues[i].text, cues[i].text);
            // Every word said after its cue starts has its tag, at its place.
            QList<std::pair<qsizetype, qint64>> expected;
            for (const CaptionWord& word : cues[i].words) {
                // A word's offset counts within its own cue's text, unescaped and without tags,
                // which is how the reader reports it.
                if (qRound64(word.start * 1000) > qRound64(cues[i].start * 1000))
                    expected.append({word.from, qRound64(word.start * 1000)});
            }
            // Without this, two empty lists would compare as equal and the check would prove
            // nothing.
            QVERIFY(expected.size() >= 5);
            QCOMPARE(vtt.cues[i].wordTimes, expected);
        }
        // Tags a player would refuse are left out: at the cue's start, not after the tag before,
        // at or past its end.
        const CaptionCue crowded{
            0.5,
            2,
            QStringLiteral("one two three four"),
            {{0.5, 0.9, 0, 3}, {1, 1.2, 4, 3}, {1, 1.4, 8, 5}, {2, 2.4, 14, 4}}};
        // The cue runs from 0.5 to 2 s. The first word starts with it, the second at 1 s gets the
        // tag, the third has the same time as that tag, and the fourth falls on the cue's end.
        QCOMPARE(CaptionWriter::webVttPayload(crowded),
                 QStringLiteral("one <00:00:01.000>two three four"));

        const QString srt = CaptionWriter::srt(cues);
        // The text itself has no angle bracket, so one found here could only come from a word tag.
        QVERIFY(!srt.contains(QLatin1Char('<')));
        QCOMPARE(test::readSrt(srt).cues.size(), cues.size());

        test::IsolatedEnvironment env;
        const QString path =
            CaptionWriter::writeBeside(env.root() + QStringLiteral("/w.mp4"), cues, {"vtt"})
                .first();
        SystemCommandRunner runner;
        const CommandResult read =
            test::waitFor(runner.run(QStringLiteral("ffmpeg"), {"-hide_banner", "-v", "error", "-i",
                                                                path, "-f", "ass", "-"}));
        QVERIFY2(read.exitCode == 0 && read.stderrText.isEmpty(), qPrintable(read.stderrText));
        const QList<AssCue> ass = assCues(read.stdoutText);
        QCOMPARE(ass.size(), cues.size());
        for (qsizetype i = 0; i < cues.size(); ++i)
            QCOMPARE(ass[i].text, cues[i].text);
    }

    void formats_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("formats");
        QTest::newRow("both") << "srt,vtt" << QStringList{"srt", "vtt"};
        QTest::newRow("one") << "vtt" << QStringList{"vtt"};
        QTest::newRow("repeated, any case") << "SRT,srt" << QStringList{"srt"};
        // One unknown name rejects the whole list; the known one beside it is not kept.
        QTest::newRow("unknown") << "srt,ass" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void formats() {
        QFETCH(QString, list);
        QFETCH(QStringList, formats);
        // A missing value is compared as an empty list, which is why the rejected row expects one.
        QCOMPARE(CaptionWriter::formats(list).value_or(QStringList()), formats);
    }

    void pathsBesideTheVideo() {
        // Only the last suffix is replaced, so a dot within the name survives. A name without a
        // suffix gets the new one appended.
        QCOMPARE(CaptionWriter::pathBeside(QStringLiteral("/v/a.b.mp4"), QStringLiteral("srt")),
                 QStringLiteral("/v/a.b.srt"));
        QCOMPARE(CaptionWriter::pathBeside(QStringLiteral("/v/film"), QStringLiteral("vtt")),
                 QStringLiteral("/v/film.vtt"));
    }
};

QTEST_GUILESS_MAIN(TestCaptions)
#include "tst_captions.moc"
