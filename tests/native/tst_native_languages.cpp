// A plan with a Japanese, an Arabic, a German and a Hindi scene, rendered natively with the real
// espeak-ng, ffmpeg and ffprobe while an English voice is chosen: each scene is narrated by a
// voice of its language, about as long as that voice takes for its text; its captions break
// within the script's limits; and a frame of each scene is the card painter's own image.
#include "captions/caption_lines.h"
#include "captions/caption_timing.h"
#include "paint/app_theme.h"
#include "paint/scene_card_painter.h"
#include "support/native_world.h"
#include "support/wait_for.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>

using namespace corvena;

namespace {

const AppTheme& theme = AppTheme::dark();
// The painter's image has this size and is compared pixel by pixel with the decoded frame, so it
// must equal the size the renderer gives when no format is asked for.
constexpr QSize frameSize{1920, 1080};

// Title, headline and subtitle feed both the render request and the painter's reference image; the
// voice is the one the narration's length is measured against.
struct LanguageScene {
    const char* language;
    const char* voice; // espeak-ng's voice of the language
    const char16_t* title;
    const char16_t* headline;
    const char16_t* subtitle;
};

// The order matters: the tests pair scene i with narration span i. A new scene also needs a larger
// array size and its voice in the sorted list that the voice test expects.
const std::array<LanguageScene, 4> scenes{{
    {"ja", "Japanese", u"ミツバチ", u"ミツバチは たべものを まもります",
     u"はなから はなへ とびまわって くだものや やさいを そだてます"},
    {"ar", "Arabic", u"النحل", u"النحل يطعم العالم", u"ثلث غذائنا يعتمد على هذه الحشرات الصغيرة"},
    {"de", "German", u"Bienen", u"Warum Bienen für uns wichtig sind",
     u"Sie bestäuben ein Drittel unserer Nahrung und viele Pflanzen"},
    {"hi", "Hindi", u"मधुमक्खी", u"मधुमक्खियाँ हमारा भोजन बचाती हैं",
     u"वे हमारे भोजन का एक तिहाई परागित करती हैं"},
}};

// Without a length, fromUtf16 reads up to the terminating zero, which the literals above have.
QString text(const char16_t* value) {
    return QString::fromUtf16(value);
}

// Type, texts and accent must match the request built in initTestCase, since this image is what
// the video's frame is held against.
QImage painterFrame(const LanguageScene& scene) {
    SceneCardValues values;
    values.type = QStringLiteral("text_card");
    values.title = text(scene.title);
    values.headline = text(scene.headline);
    values.subtitle = text(scene.subtitle);
    values.accent = QColor::fromRgba(0xFF22D3EE);
    values.chrome = false;
    values.fullChart = true;
    QImage image(frameSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is filled before the card is painted over it.
    image.fill(Qt::black);
    QPainter painter(&image);
    SceneCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), frameSize), values, theme);
    return image;
}

// Mean absolute difference per channel, and the share of pixels off by more than 24 in any.
std::pair<double, double> difference(const QImage& a, const QImage& b) {
    // A pixel off by 30 in red alone adds 30 to the sum and one to the far count. The loops follow
    // a's size, so b must be at least as large. An empty a ends in 0 / 0, and the resulting NaN
    // fails the caller's limits.
    double sum = 0;
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int dr = std::abs(p.red() - q.red());
            const int dg = std::abs(p.green() - q.green());
            const int db = std::abs(p.blue() - q.blue());
            sum += dr + dg + db;
            far += std::max({dr, dg, db}) > 24 ? 1 : 0;
        }
    }
    const double pixels = double(a.width()) * a.height();
    return {sum / (3 * pixels), double(far) / pixels};
}

int wideCharacters(const QString& line) {
    int count = 0;
    // UCS-4 gives one value per code point, so a character stored as a surrogate pair is counted
    // once.
    for (const char32_t c : line.toUcs4())
        count += CaptionLines::isWide(c) ? 1 : 0;
    return count;
}

} // namespace

class TestNativeLanguages : public QObject {
    Q_OBJECT

private:
    // Built once in initTestCase and shared by the tests, as are the render's result and the voice
    // choices noted during it.
    std::unique_ptr<test::NativeWorld> m_world;
    RenderResult m_result;
    QList<VoiceCatalogue::Choice> m_choices;

    QImage decodedFrame(double seconds) {
        const int frame = qRound(seconds * 30);
        const QString png = m_world->stores.env.root() + QStringLiteral("/frame_%1.png").arg(frame);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-i", m_result.path, "-vf",
                      QStringLiteral("select=eq(n\\,%1)").arg(frame), "-frames:v", "1", png});
        // On failure these macros run a plain return, which a function returning QImage cannot
        // contain. The lambda takes that return: the failure is recorded, and the function still
        // goes on to load whatever PNG there is.
        [&] {
            QVERIFY(ffmpeg.waitForFinished(60000));
            QCOMPARE(ffmpeg.exitCode(), 0);
        }();
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }

private Q_SLOTS:
    // QtTest runs this before the tests and skips them if it fails, so they can rely on a finished
    // render.
    void initTestCase() {
        m_world = std::make_unique<test::NativeWorld>();
        // The observer is set before the render starts, or the choices made during it would be
        // missed.
        m_world->voice.setVoiceChoiceObserver(
            [this](const VoiceCatalogue::Choice& choice, const QString&) { m_choices << choice; });

        Json request = Json::array();
        for (const LanguageScene& scene : scenes) {
            request.push_back({{"title", text(scene.title).toStdString()},
                               {"type", "text_card"},
                               {"headline", text(scene.headline).toStdString()},
                               {"subtitle", text(scene.subtitle).toStdString()},
                               {"seconds", 2},
                               {"accent", "22d3ee"}});
        }
        // The English voice fits none of the four scenes, so each one has to be given a
        // substitute.
        m_result = test::waitFor(m_world->client.render(request, QStringLiteral("native"),
                                                        QStringLiteral("English (America)")),
                                 std::chrono::minutes(5));
        // The tests below index the narration by scene, which this count makes valid.
        QCOMPARE(m_result.narration.size(), qsizetype(scenes.size()));
    }

    void eachSceneIsNarratedByAVoiceOfItsLanguage() {
        QStringList told;
        for (const VoiceCatalogue::Choice& choice : m_choices)
            told << choice.language + QLatin1Char(':') + choice.voice;
        QVERIFY2(m_choices.size() == qsizetype(scenes.size()), qPrintable(told.join(", ")));
        QStringList voices;
        for (const VoiceCatalogue::Choice& choice : m_choices) {
            QCOMPARE(int(choice.kind), int(VoiceCatalogue::Choice::Kind::substituted));
            voices << choice.voice;
        }
        // Sorting makes the comparison independent of the order in which the choices were
        // reported.
        voices.sort();
        QCOMPARE(voices, (QStringList{"Arabic", "German", "Hindi", "Japanese"}));
    }

    void theNarrationLastsAsLongAsItsVoiceTakes() {
        for (qsizetype i = 0; i < qsizetype(scenes.size()); ++i) {
            const NarrationSpan& span = m_result.narration[i];
            // The span's own text is spoken again by the voice named in the table, straight from
            // the system source, into a separate file per scene.
            const auto reference = test::waitFor(m_world->voice.systemSource().synthesize(
                m_world->runner, span.text,
                m_world->stores.env.root() + QStringLiteral("/reference_%1").arg(i),
                QString::fromLatin1(scenes[size_t(i)].voice), {}));
            QVERIFY(reference && reference->seconds > 0.5);
            // The narration may take between half and twice the reference: 3 s allows 1.5 to 6 s.
            // The floor of 0.5 s above keeps a nearly empty reference from setting that range.
            QVERIFY2(span.spoken <= 2 * reference->seconds && span.spoken >= reference->seconds / 2,
                     qPrintable(QStringLiteral("%1: %2 s against %3 s")
                                    .arg(scenes[size_t(i)].language)
                                    .arg(span.spoken)
                                    .arg(reference->seconds)));
        }
    }

    void captionsBreakWithinTheScriptsLimits() {
        const QList<CaptionCue> cues = CaptionTiming::cues(m_result.narration);
        QVERIFY(cues.size() >= qsizetype(scenes.size()));
        for (const CaptionCue& cue : cues) {
            const QStringList lines = cue.text.split(QLatin1Char('\n'));
            QVERIFY(lines.size() <= CaptionTiming::cueLines);
            for (const QString& line : lines) {
                // Both limits apply to a line: its total length, and separately its number of wide
                // characters.
                QVERIFY2(CaptionLines::length(line) <= CaptionLines::width, qPrintable(line));
                QVERIFY2(wideCharacters(line) <= CaptionLines::wideWidth, qPrintable(line));
            }
        }
    }

    void aFrameOfEachSceneIsThePaintersImage() {
        for (qsizetype i = 0; i < qsizetype(scenes.size()); ++i) {
            // The moment lies inside the two-second scene and past the 0.5 s lead of later scenes;
            // for a scene starting at 0 it is frame 36.
            const QImage frame = decodedFrame(m_result.narration[i].start + 1.2);
            const auto [mean, far] = difference(frame, painterFrame(scenes[size_t(i)]));
            // The two limits catch different errors. If 1% of the pixels were off by 100 in each
            // channel, the mean would be just 1.0 and pass, but the share of 0.01 would fail; a
            // slight shift over the whole image shows in the mean instead.
            QVERIFY2(mean < 2.5 && far < 0.005, qPrintable(QStringLiteral("%1: mean %2, far %3")
                                                               .arg(scenes[size_t(i)].language)
                                                               .arg(mean)
                                                               .arg(far)));
        }
    }
};

QTEST_MAIN(TestNativeLanguages)
#include "tst_native_languages.moc"
