// "words" captions: the word being said lit in the scene's accent, on frames the composer
// paints from a real narration's word times (espeak-ng's own).
#include "captions/caption_timing.h"
#include "native/frame_composer.h"
#include "paint/app_theme.h"
#include "paint/caption_painter.h"
#include "paint/frame_format.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QImage>
#include <QTest>

using namespace corvena;

namespace {

// Speaks a sentence, turns its word times into one caption cue, and has the composer paint a frame
// at two moments of that cue. Each frame is scanned for pixels near this accent, and the columns
// found show which word is lit. The card is given the same colour, so the scan and the painting
// agree. A second run with plain captions must find no such pixel.
const QColor accent = QColor::fromRgb(0x22d3ee);

// The columns of the caption's text where the accent shows: first and last, or none.
std::optional<std::pair<int, int>> accentColumns(const QImage& frame, const QRect& text) {
    // Stays empty until a first pixel matches, which keeps "nothing lit" apart from a match at
    // column 0.
    std::optional<std::pair<int, int>> columns;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            const int distance = qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) +
                                 qAbs(c.blue() - accent.blue());
            // The distance sums the three channel differences: white text is 221 + 44 + 17 = 282
            // away and is skipped, while slightly blended accent pixels still count.
            if (distance > 60)
                continue;
            // Widens the range in both directions, as later rows may start further left: matches
            // at 40, 35 and 52 give 35 to 52. Gaps inside the range don't show.
            columns =
                columns ? std::make_pair(std::min(columns->first, x), std::max(columns->second, x))
                        : std::make_pair(x, x);
        }
    }
    return columns;
}

} // namespace

class TestCaptionWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWordBeingSaidIsLit_data() {
        QTest::addColumn<bool>("words");
        QTest::newRow("words") << true;
        QTest::newRow("plain") << false;
    }
    void theWordBeingSaidIsLit() {
        QFETCH(bool, words);
        test::IsolatedStores stores;
        SystemCommandRunner runner;
        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        const QString text = QStringLiteral("Bees keep our fields in flower");
        VoiceSettings::Piece whole;
        whole.narration = text;
        whole.timed = true;
        const std::optional<VoiceClip> clip = test::waitFor(
            voice.synthesize(text, stores.env.root() + QStringLiteral("/n"), QString(), whole));
        // Must come before the clip is dereferenced below; a failed check returns from the test.
        QVERIFY(clip);
        NarrationSpan scene{text, 0, clip->seconds, clip->seconds + 0.5};
        scene.words = clip->words;
        const QList<CaptionCue> cues = CaptionTiming::sceneCues(scene);
        // Both moments and the text rectangle are taken from cue 0, so a sentence split over
        // several cues would not fit the steps below.
        QCOMPARE(cues.size(), 1);
        QCOMPARE(cues[0].words.size(), 6);

        SceneCardValues values;
        values.type = QStringLiteral("text_card");
        values.title = QStringLiteral("Bees");
        values.accent = accent;
        values.chrome = false;
        const FrameFormat format = FrameFormat::wide();
        FrameComposer composer({VideoScene::card(values)}, FrameTimeline({scene.end}),
                               AppTheme::dark(), format, cues, true, words);
        const qreal scale = format.frame.width() / format.design.width();
        const CaptionPainter::Layout caption = CaptionPainter::layout(
            QRectF(QPointF(0, 0), format.design), cues[0].text, AppTheme::dark());
        // Layout is in design units and the image in frame pixels, hence the scale; four more
        // pixels on each side take in soft glyph edges.
        const QRect textRect = QRectF(caption.text.topLeft() * scale, caption.text.size() * scale)
                                   .toAlignedRect()
                                   .adjusted(-4, -4, 4, 4);

        // Two moments inside the one cue: while its first word is said, and its fourth.
        QList<std::optional<std::pair<int, int>>> lit;
        for (const int word : {0, 3}) {
            const CaptionWord& said = cues[0].words[word];
            // Rounds up so the frame falls after the word's start: at 30 frames a second, a start
            // of 0.50 s gives ceil(15.6) = 16, or 0.533 s. A very short word could already be over
            // by then, which the next check catches.
            const int frame = int(std::ceil((said.start + 0.02) * FrameTimeline::fps));
            QVERIFY(FrameTimeline::frameTime(frame) < said.end);
            QCOMPARE(composer.cueAt(frame), 0);
            lit << accentColumns(composer.image(frame).convertToFormat(QImage::Format_RGB32),
                                 textRect);
        }
        if (!words) {
            QVERIFY(!lit[0] && !lit[1]); // plain captions stay white
            return;
        }
        QVERIFY(lit[0] && lit[1]);
        // "Bees" lit at the line's start, "fields" further right; neither overlaps the other.
        QVERIFY2(lit[0]->second < lit[1]->first, qPrintable(QStringLiteral("%1-%2 against %3-%4")
                                                                .arg(lit[0]->first)
                                                                .arg(lit[0]->second)
                                                                .arg(lit[1]->first)
                                                                .arg(lit[1]->second)));
        // "Bees" opens the line, so its light must begin in the left quarter: within 200 pixels of
        // an 800-pixel rectangle.
        QVERIFY(lit[0]->first - textRect.left() < textRect.width() / 4);
    }
};

// Painting text needs the GUI application object this macro creates.
QTEST_MAIN(TestCaptionWords)
#include "tst_caption_words.moc"
