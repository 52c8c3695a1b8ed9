// Motion in the video's painters: bars that grow one after another to today's chart, a pie that
// sweeps round, a stat card whose number counts up to exactly its typed text, a headline that
// rises into place; with motion off the card stands as it always has.
#include "paint/app_theme.h"
#include "paint/frame_format.h"
#include "paint/scene_motion.h"
#include "paint/video_frame_painter.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace corvena;

namespace {

const AppTheme& theme = AppTheme::dark();

SceneCardValues scene(const QString& type, const QString& headline, bool motion,
                      QList<MiniBarPoint> chart = {}) {
    SceneCardValues values;
    values.type = type;
    values.headline = headline;
    values.accent = QColor::fromRgba(0xFF22D3EE);
    values.chart = std::move(chart);
    values.motion = motion;
    return VideoFramePainter::videoCard(values);
}

// The scene alone at `local` seconds into its 3 s, in full light.
QImage at(const SceneCardValues& values, double local, QSize size = {320, 180}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    VideoFramePainter::paintScene(painter, QRectF(QPointF(0, 0), size), values, local, 3, 1, theme,
                                  FrameFormat::wide());
    return image;
}

// Pixels in the colour of one series of the chart.
int seriesPixels(const QImage& image, int series) {
    const QColor c = theme.chartSeries[series];
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - c.red()) + std::abs(pixel.green() - c.green()) +
                    std::abs(pixel.blue() - c.blue()) <
                24)
                ++count;
        }
    }
    return count;
}

// Pixels in the chart's colours: the bars (or slices) and the legend's swatches.
int chartPixels(const QImage& image, int series) {
    int count = 0;
    for (int i = 0; i < series; ++i)
        count += seriesPixels(image, i);
    return count;
}

// The first row from the top where the two frames differ.
int firstDifferentRow(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                12)
                return y;
        }
    }
    return -1;
}

// Where the two frames differ.
QRect changed(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                12)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

const QList<MiniBarPoint> crops{
    {QStringLiteral("Apples"), 40}, {QStringLiteral("Melons"), 25}, {QStringLiteral("Pears"), 60}};

} // namespace

class TestSceneMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aChartBuildsToTodaysChart_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("bars grow") << QStringLiteral("bar_chart");
        QTest::newRow("the pie sweeps") << QStringLiteral("pie_chart");
    }
    void aChartBuildsToTodaysChart() {
        QFETCH(QString, type);
        const SceneCardValues moving = scene(type, QStringLiteral("Crops"), true, crops);
        const int early = chartPixels(at(moving, 0.2), 3);
        const int middle = chartPixels(at(moving, 0.5), 3);
        const QImage built = at(moving, 1.0);
        QVERIFY2(
            early < middle && middle < chartPixels(built, 3),
            qPrintable(
                QStringLiteral("%1, %2, %3").arg(early).arg(middle).arg(chartPixels(built, 3))));
        // Built, it is exactly the chart of a still card.
        QCOMPARE(built, at(scene(type, QStringLiteral("Crops"), false, crops), 1.0));
    }

    void withMotionOffTheBarsStandFromTheStart() {
        // No texts: the chart is all that fades in.
        const SceneCardValues still = scene(QStringLiteral("bar_chart"), {}, false, crops);
        const QImage none = at(still, 0);
        // Fully faded in from 0.75 s, and the same card at every later moment.
        QCOMPARE(at(still, 0.8), at(still, 2.5));
        // While it fades in, every bar already stands at its full height: only its light grows.
        const QRect shown = changed(at(still, 1.0), none);
        QVERIFY(!shown.isEmpty());
        const QImage fading = at(still, 0.5);
        QVERIFY(fading != at(still, 1.0));
        QCOMPARE(changed(fading, none), shown);
        // With motion, the bars are still growing then.
        const SceneCardValues moving = scene(QStringLiteral("bar_chart"), {}, true, crops);
        const QImage growing = at(moving, 0.3);
        QVERIFY(changed(growing, none).top() > shown.top());
        // One after another: the first bar is up while the last has not started.
        QVERIFY(seriesPixels(growing, 0) > 0);
        QCOMPARE(seriesPixels(growing, 2), 0);
    }

    void aStatCardCountsUpToItsTypedText() {
        const QString typed = QStringLiteral("$1,200");
        const QImage still = at(scene(QStringLiteral("stat_card"), typed, false), 0.9);
        const SceneCardValues moving = scene(QStringLiteral("stat_card"), typed, true);
        QVERIFY(at(moving, 0.5) != still); // risen into place by then, still counting
        QCOMPARE(at(moving, 0.9), still);
    }

    void countedText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a percentage, done") << "75%" << 1.0 << "75%";
        QTest::newRow("a percentage, from nothing") << "75%" << 0.0 << "0%";
        QTest::newRow("a percentage, on the way") << "75%" << 0.4 << "30%";
        QTest::newRow("thousands keep their separator") << "$12,400" << 0.5 << "$6,200";
        QTest::newRow("below a thousand, no separator") << "$1,200" << 0.5 << "$600";
        QTest::newRow("decimals kept") << "4.5M" << 0.4 << "1.8M";
        QTest::newRow("a decimal comma") << "1.234,5 €" << 0.2 << "246,9 €";
        QTest::newRow("spaces between thousands")
            << "2 500 000 people" << 0.5 << "1 250 000 people";
        QTest::newRow("done is the typed text, zeros and all") << "007" << 1.0 << "007";
        QTest::newRow("two numbers stay as typed") << "3 in 4" << 0.5 << "3 in 4";
        QTest::newRow("no number") << "Most" << 0.5 << "Most";
    }
    void countedText() {
        QFETCH(QString, typed);
        QFETCH(double, share);
        QFETCH(QString, shown);
        QCOMPARE(corvena::countedText(typed, share), shown);
    }

    void theHeadlineRisesIntoPlace() {
        // A 1080-line frame; no kicker, so the headline is the only text that fades in.
        const QSize size(1920, 1080);
        const SceneCardValues moving =
            scene(QStringLiteral("text_card"), QStringLiteral("Bees"), true);
        const QImage none = at(moving, 0, size);
        const int rising = firstDifferentRow(at(moving, 1.0 / 30, size), none);
        const int settled = firstDifferentRow(at(moving, 1.0, size), none);
        QVERIFY(rising > 0 && settled > 0);
        QVERIFY2(rising - settled >= 8 && rising - settled <= 16,
                 qPrintable(QStringLiteral("%1 px").arg(rising - settled)));
    }
};

QTEST_MAIN(TestSceneMotion)
#include "tst_scene_motion.moc"
