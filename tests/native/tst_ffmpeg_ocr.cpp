// The FFmpeg runtime's cards read back by OCR (tesseract): a pie of nine slices keeps a readable
// headline and legend (it was a speck of 25 pixels), and the 123-character subtitle is wrapped
// whole inside the tall frame (drawtext ran it off both edges of the wide one). The clips are the
// runtime's own command over the painted layers, without narration, so they stay cheap to encode.
#include "ffmpeg/ffmpeg_commands.h"
#include "native/painted_text_layers.h"
#include "support/native_world.h"
#include "support/wait_for.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace corvena;

namespace {

// A card's clip on the FFmpeg runtime; its frame at 0.8 s, once every layer has faded in, as
// tesseract reads it (dark on light reads best).
QString readClip(test::NativeWorld& world, const RenderScene& scene, const QString& format) {
    const PaintedTextLayers painters;
    const TextLayers::Drawn drawn =
        painters.draw(scene, format, false, world.file(QStringLiteral("layer_")));
    ffmpeg::ClipSpec clip;
    clip.duration = 0.85;
    clip.layers = drawn.layers;
    clip.frame = drawn.frame;
    clip.output = world.file(QStringLiteral("clip.mp4"));
    const CommandResult made =
        test::waitFor(world.runner.run(QStringLiteral("ffmpeg"), ffmpeg::clipArguments(clip)));
    if (made.exitCode != 0)
        return QStringLiteral("ffmpeg failed: ") + ffmpeg::tail(made.stderrText);
    const QString png = world.file(QStringLiteral("frame.png"));
    const CommandResult frame = test::waitFor(world.runner.run(
        QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", clip.output, "-vf",
                                   "select=eq(n\\,24),negate,format=gray", "-frames:v", "1", png}));
    if (frame.exitCode != 0)
        return QStringLiteral("no frame: ") + ffmpeg::tail(frame.stderrText);
    QProcess tesseract;
    // One thread: tesseract's OpenMP threads crawl on a busy machine.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"), {png, "stdout", "-l", "eng", "--psm", "3"});
    if (!tesseract.waitForFinished(60000) || tesseract.exitCode() != 0)
        return QStringLiteral("tesseract failed: ") +
               QString::fromUtf8(tesseract.readAllStandardError());
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

// The words of a text, lower case, without their punctuation.
QStringList wordsOf(const QString& text) {
    return text.toLower().split(QRegularExpression(QStringLiteral("[^\\w%]+")), Qt::SkipEmptyParts);
}

// The words of `expected` that the OCR text lacks.
QStringList missing(const QString& expected, const QString& read) {
    const QStringList seen = wordsOf(read);
    QStringList lacking;
    for (const QString& word : wordsOf(expected)) {
        if (!seen.contains(word))
            lacking << word;
    }
    return lacking;
}

} // namespace

class TestFfmpegOcr : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPieOfNineSlicesIsReadable() {
        test::NativeWorld world;
        RenderScene scene;
        scene.type = QStringLiteral("pie_chart");
        scene.headline = QStringLiteral("Where our fruit comes from");
        const QStringList labels{"Apples",  "Bananas", "Cherries", "Grapes", "Lemons",
                                 "Mangoes", "Oranges", "Peaches",  "Plums"};
        for (qsizetype i = 0; i < labels.size(); ++i)
            scene.chartData << RenderScene::ChartPoint{labels[i], double(90 - 8 * i)};
        const QString read = readClip(world, scene, QStringLiteral("16:9"));
        // The largest seven and the rest gathered as "Other".
        const QString legend =
            QStringList(labels.mid(0, 7)).join(QLatin1Char(' ')) + QStringLiteral(" Other");
        const QStringList lacking = missing(scene.headline + QLatin1Char(' ') + legend, read);
        QVERIFY2(lacking.isEmpty(), qPrintable(QStringLiteral("not read: %1 in\n%2")
                                                   .arg(lacking.join(QLatin1String(", ")), read)));
    }

    void theLongSubtitleIsWrappedWhole() {
        test::NativeWorld world;
        RenderScene scene;
        scene.headline = QStringLiteral("Pollinators");
        scene.subtitle = QStringLiteral(
            "Bees, butterflies, moths, beetles and bats visit flowers for nectar and pollen and "
            "carry grains from one bloom to the next.");
        QCOMPARE(scene.subtitle.size(), 123);
        // The tall frame's width holds a third of it on a line.
        const QString read = readClip(world, scene, QStringLiteral("9:16"));
        const QStringList lacking =
            missing(scene.headline + QLatin1Char(' ') + scene.subtitle, read);
        QVERIFY2(lacking.isEmpty(), qPrintable(QStringLiteral("not read: %1 in\n%2")
                                                   .arg(lacking.join(QLatin1String(", ")), read)));
    }
};

QTEST_MAIN(TestFfmpegOcr)
#include "tst_ffmpeg_ocr.moc"
