/*
 * Checks the timeline strip's arithmetic and its painted result. Most slots call the scale,
 * waveform and stage-track helpers directly and compare the returned rectangles with pixel values
 * worked out by hand; one paints a whole strip into an image and samples single pixels. A slot
 * whose name ends in _data fills the rows that QTest then feeds, one by one, to the slot of the
 * same name without the suffix. The slots share only the constant theme and stage list, so they
 * can run in any order.
 */
#include "models/accent_palette.h"
#include "paint/app_theme.h"
#include "paint/stage_track_painter.h"
#include "paint/timeline_painter.h"
#include "paint/timeline_scale.h"
#include "paint/waveform_painter.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace corvena;

namespace {

const AppTheme& theme = AppTheme::dark();
// Seven names: stageStatuses relies on this count for its seven entries, the six separators
// between them and the seven letters of each status string.
const QStringList stages{"idea", "script", "scene_plan", "assets", "edit", "compose", "publish"};

// Compares red, green and blue separately, on the 0 to 255 scale; alpha is left out. A tolerance
// of 2 absorbs the rounding of blended colours.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor over(const QColor& top, qreal opacity, const QColor& under) {
    return QColor::fromRgbF(top.redF() * opacity + under.redF() * (1 - opacity),
                            top.greenF() * opacity + under.greenF() * (1 - opacity),
                            top.blueF() * opacity + under.blueF() * (1 - opacity));
}

} // namespace

class TestTimelinePainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Walks every palette accent, selected and not, and asks for the 4.5:1 contrast that WCAG sets
    // for normal text. A new accent is covered as soon as it is in the palette. Luminance reads no
    // alpha, so each colour counts as opaque.
    void blockTextsAreLegibleOnEveryAccent() {
        const AppTheme& theme = AppTheme::dark();
        const auto luminance = [](const QColor& c) {
            // Undoes the sRGB curve, since the luminance weights below apply to linear light. Dark
            // values use the straight part of the curve, the others the power.
            const auto channel = [](float v) {
                return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        // The lighter colour goes on top, so the order of the arguments does not matter. Black
        // against white gives 1.05 / 0.05 = 21, equal colours give 1.
        const auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        for (Argb accent : accentPalette) {
            for (bool selected : {false, true}) {
                const QColor fill =
                    TimelinePainter::blockFill(QColor::fromRgba(accent), selected, theme);
                const QColor length =
                    TimelinePainter::lengthColour(QColor::fromRgba(accent), selected, theme);
                QVERIFY2(contrast(length, fill) >= 4.5,
                         qPrintable(QColor::fromRgba(accent).name()));
                QVERIFY(contrast(TimelinePainter::titleColour(theme), fill) >= 4.5);
            }
        }
    }

    // The time under a click: the inverse of the playhead's position, along the stage track and
    // both rows, nothing over the row labels or outside the strip unless held to the track.
    void timeAtAPoint_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("clamped");
        QTest::addColumn<double>("seconds"); // −1: none
        // A 1000 × 168 strip: tracks from x = 16 + 26 to 984, the stage track from y = 10.
        const qreal left = 16 + 26, right = 1000 - 16;
        QTest::newRow("start of the track") << QPointF(left, 100) << false << 0.0;
        // The track runs from 42 to 984, so its middle is 513: 471 of 942 pixels, half of the 20
        // seconds. y = 15 lies on the stage track, which counts as well.
        QTest::newRow("middle, on the stage track")
            << QPointF((left + right) / 2, 15) << false << 10.0;
        QTest::newRow("end") << QPointF(right, 150) << false << 20.0;
        // x = 20 is right of the 16-pixel margin but left of 42, where the track begins.
        QTest::newRow("over the row labels") << QPointF(20, 100) << false << -1.0;
        QTest::newRow("above the strip's rows") << QPointF(500, 4) << false << -1.0;
        // Held to the track, a point is judged by x alone: y = 4 gave nothing in the row above,
        // yet here 1200 is pulled back to 984 and gives the full 20 seconds.
        QTest::newRow("past the end, held") << QPointF(1200, 4) << true << 20.0;
        QTest::newRow("before the start, held") << QPointF(-50, 100) << true << 0.0;
    }
    // Goes from point to time and back again. For 10 seconds playheadX gives 26 + 0.5 × 942 = 497
    // within the tracks area; the area's left edge of 16 brings that to 513, the x of the click.
    // Held points are compared with their x after clamping.
    void timeAtAPoint() {
        QFETCH(QPointF, point);
        QFETCH(bool, clamped);
        QFETCH(double, seconds);
        const auto g = TimelineScale::geometry(QSizeF(1000, 168), {5, 5, 10});
        const std::optional<double> at = TimelineScale::timeAt(g, point, 20, clamped);
        // A negative number in the row stands for an empty optional, so the slot ends here, before
        // the value is read.
        if (seconds < 0) {
            QVERIFY(!at);
            return;
        }
        QVERIFY(at);
        QVERIFY2(std::abs(*at - seconds) < 1e-9, qPrintable(QString::number(*at)));
        // Where the playhead for that time stands.
        QVERIFY(std::abs(TimelineScale::playheadX(*at, 20, g.tracksArea.width()) +
                         g.tracksArea.left() - std::clamp(point.x(), 16.0 + 26, 1000.0 - 16)) <
                1e-9);
    }

    void blockWidthsFollowTenthsOfASecond() {
        const QRectF track(100, 0, 1300, 40);
        // The weights are 35, 40 and 55, together 130, so 1300 pixels give 10 for each tenth of a
        // second. The shares lie end to end and fill the track from 100 to 1400.
        const auto shares = TimelineScale::shares({3.5, 4, 5.5}, track);
        QCOMPARE(shares.size(), 3);
        QCOMPARE(shares[0].width(), 350.0);
        QCOMPARE(shares[1].width(), 400.0);
        QCOMPARE(shares[2].width(), 550.0);
        QCOMPARE(shares[0].left(), 100.0);
        QCOMPARE(shares[2].right(), 1400.0);
        // Blocks keep 2 pixels on each side.
        QCOMPARE(TimelineScale::block(shares[1]), shares[1].adjusted(2, 0, -2, 0));
    }

    void weights_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("weight");
        QTest::newRow("3.5 s") << 3.5 << qint64(35);
        // 0.04 s is 0.4 of a tenth, less than one unit. The lower limit of 1 keeps such a scene
        // from getting no width at all.
        QTest::newRow("0.04 s still counts") << 0.04 << qint64(1);
        QTest::newRow("zero") << 0.0 << qint64(1);
        QTest::newRow("negative") << -3.0 << qint64(1);
        // 1e12 seconds would be 1e13 tenths; the weight stops at 2^30.
        QTest::newRow("huge") << 1e12 << (qint64(1) << 30);
    }
    void weights() {
        QFETCH(double, seconds);
        QFETCH(qint64, weight);
        QCOMPARE(TimelineScale::weight(seconds), weight);
    }

    void aTinySceneIsStillDrawnAndClickable() {
        // The weights are 50, 1 and 50. The track is 1920 − 42 − 16 = 1862 pixels wide, so the
        // middle scene's share is 1862 / 101, about 18.4 pixels, more than the 2 pixels a block
        // gives up on each side.
        const auto g = TimelineScale::geometry(QSizeF(1920, 168), {5, 0.04, 5});
        QCOMPARE(g.videoBlocks.size(), 3);
        QVERIFY(g.videoBlocks[1].width() > 0);
        QCOMPARE(TimelineScale::sceneAt(g, g.videoBlocks[1].center()), 1);
        QCOMPARE(TimelineScale::sceneAt(g, g.audioBlocks[2].center()), 2);
        // The stage track gives a time in timeAtAPoint but belongs to no scene, hence −1.
        QCOMPARE(TimelineScale::sceneAt(g, g.stageTrack.center()), -1);
    }

    void rowsOfTheStrip() {
        // Pins the margins that other slots write as plain numbers: the 16 + 26 in timeAtAPoint is
        // the left margin plus the label column. Whoever changes a margin has to change those
        // numbers too.
        const auto g = TimelineScale::geometry(QSizeF(1000, 168), {4});
        QCOMPARE(g.stageTrack.left(), 16.0);
        QCOMPARE(g.stageTrack.top(), 10.0);
        QCOMPARE(g.tracksArea.right(), 1000.0 - 16);
        QCOMPARE(g.tracksArea.bottom(), 168.0 - 12);
        QCOMPARE(g.tracksArea.top(), g.stageTrack.bottom() + 10);
        QCOMPARE(g.videoTrack.height(), g.audioTrack.height());
        QCOMPARE(g.audioTrack.top() - g.videoTrack.bottom(), 6.0);
        QCOMPARE(g.videoTrack.left() - g.tracksArea.left(), 26.0);
    }

    void waveformBarCounts_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("bars");
        // The rows agree with one bar for every 5 pixels, rounded down and held between 6 and 48:
        // 57 / 5 gives 11, while 20 / 5 = 4 is raised to 6 and 400 / 5 = 80 is cut to 48.
        QTest::newRow("20 px") << qreal(20) << 6;
        QTest::newRow("100 px") << qreal(100) << 20;
        QTest::newRow("400 px") << qreal(400) << 48;
        QTest::newRow("33 px rounds down") << qreal(33) << 6;
        QTest::newRow("57 px") << qreal(57) << 11;
    }
    void waveformBarCounts() {
        QFETCH(qreal, width);
        QFETCH(int, bars);
        const auto rects =
            WaveformPainter::bars(QStringLiteral("Ocean. Deep and blue"), QRectF(10, 0, width, 30));
        QCOMPARE(rects.size(), bars);
        // The first bar starts at the left edge and the last ends at the right one, so the gaps
        // take up the slack: 48 bars of 2 pixels in 400 leave 304 for 47 gaps, about 6.5 each.
        QCOMPARE(rects.first().left(), 10.0);
        QVERIFY(std::abs(rects.last().right() - (10 + width)) < 1e-9);
        for (const QRectF& bar : rects) {
            QCOMPARE(bar.width(), 2.0);
            QVERIFY(std::abs(bar.center().y() - 15) < 1e-9);
        }
    }

    void waveformHeightsComeFromTheText() {
        for (const QRectF& bar : WaveformPainter::bars(QStringLiteral("A"), QRectF(0, 0, 100, 30)))
            QCOMPARE(bar.height(), 5.0); // 65 & 15 = 1, plus 4
        // "Ocean": O=79 (15), c=99 (3), e=101 (5), a=97 (1), n=110 (14), then again.
        const QList<int> expected{19, 7, 9, 5, 18, 19, 7};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(WaveformPainter::barHeight(QStringLiteral("Ocean"), i), expected[i]);
        // Without a character there is nothing to take a height from, so an empty text gives no
        // bars at any width.
        QVERIFY(WaveformPainter::bars(QString(), QRectF(0, 0, 100, 30)).isEmpty());
    }

    void playheadClamps_data() {
        QTest::addColumn<double>("playhead");
        QTest::addColumn<double>("total");
        QTest::addColumn<qreal>("lineLeft");
        QTest::addColumn<qreal>("knobLeft");
        // Tracks area 1000 wide: x = 26 + f × 974.
        QTest::newRow("at 0") << 0.0 << 20.0 << qreal(26) << qreal(21);
        // f = 1 puts x at 1000. The line is held one pixel short of that, at 999, and the 10-pixel
        // knob at 990, so that it ends at the area's edge. Elsewhere the line starts at x and the
        // knob 5 pixels before it.
        QTest::newRow("at total") << 20.0 << 20.0 << qreal(999) << qreal(990);
        QTest::newRow("past total") << 30.0 << 20.0 << qreal(999) << qreal(990);
        QTest::newRow("half way") << 10.0 << 20.0 << qreal(513) << qreal(508);
        // A total of zero counts as the start, so nothing is divided by it.
        QTest::newRow("no length") << 5.0 << 0.0 << qreal(26) << qreal(21);
        QTest::newRow("before 0") << -4.0 << 20.0 << qreal(26) << qreal(21);
    }
    void playheadClamps() {
        QFETCH(double, playhead);
        QFETCH(double, total);
        QFETCH(qreal, lineLeft);
        QFETCH(qreal, knobLeft);
        const QRectF area(16, 38, 1000, 118);
        // The area does not start at 0, so a helper that forgot to add its origin would fail here;
        // the rows hold positions relative to its left edge.
        const QRectF line = TimelineScale::playheadLine(area, playhead, total);
        const QRectF knob = TimelineScale::playheadKnob(area, playhead, total);
        QCOMPARE(line.left() - area.left(), lineLeft);
        QCOMPARE(line.width(), 2.0);
        QCOMPARE(line.height(), area.height());
        QCOMPARE(knob.left() - area.left(), knobLeft);
        QCOMPARE(knob.size(), QSizeF(10, 10));
        QCOMPARE(knob.top(), area.top() - 2);
    }

    void stageStatuses_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("statuses");
        // One letter per stage: d before the current one, a at it, p after it. With stage 2 these
        // are indexes 0 and 1, then 2, then 3 to 6.
        QTest::newRow("scene_plan") << 2 << "ddapppp";
        QTest::newRow("publish") << 6 << "dddddda";
        QTest::newRow("idea") << 0 << "apppppp";
    }
    void stageStatuses() {
        QFETCH(int, stage);
        QFETCH(QString, statuses);
        const auto layout = StageTrackPainter::layout(stages, stage, QPointF(16, 10), theme);
        // QCOMPARE leaves the slot when it fails, so the indexing below runs only on lists of the
        // right length.
        QCOMPARE(layout.entries.size(), 7);
        QCOMPARE(layout.separators.size(), 6);
        for (int i = 0; i < 7; ++i) {
            const auto& entry = layout.entries[i];
            switch (statuses[i].toLatin1()) {
            case 'd':
                QCOMPARE(entry.iconColour, theme.green);
                QCOMPARE(entry.nameColour, QColor::fromRgba(0xFF94A3B8));
                QVERIFY(!entry.bold);
                break;
            case 'a':
                QCOMPARE(entry.iconColour, QColor::fromRgba(0xFFF59E0B));
                QCOMPARE(entry.nameColour, QColor::fromRgba(0xFFF59E0B));
                QVERIFY(entry.bold);
                break;
            // Takes the letter p, the stages still to come.
            default:
                QCOMPARE(entry.iconColour, QColor::fromRgba(0xFF475569));
                QCOMPARE(entry.nameColour, QColor::fromRgba(0xFF64748B));
                QVERIFY(!entry.bold);
            }
            QCOMPARE(entry.label.left() - entry.icon.right(), 5.0);
        }
        QCOMPARE(layout.separators[0].left() - layout.entries[0].label.right(), 8.0);
        QCOMPARE(layout.entries[1].icon.left() - layout.separators[0].right(), 8.0);
    }

    void aSilentSceneIsDarkEvenWhenSelected() {
        TimelineValues values;
        values.stageNames = stages;
        values.stage = 2;
        values.total = 12;
        const QColor violet = QColor::fromRgba(0xFFA78BFA);
        // Both scenes share one accent, so a difference between their video blocks can only come
        // from the selection. An empty third text makes the first scene silent.
        values.scenes = {{"Hook", 4, violet, QString()}, {"Body", 8, violet, "Ocean"}};
        values.selected = 0;
        values.playhead = 11.9; // keep the playhead off the first blocks
        QImage image(1000, 168, QImage::Format_ARGB32_Premultiplied);
        // The strip's fills are translucent; this ground is the one that over() mixes into the
        // expected colours.
        image.fill(theme.surface);
        {
            // The inner block destroys the painter, which ends the painting before any pixel is
            // read.
            QPainter painter(&image);
            TimelinePainter(theme).paint(painter, image.size(), values);
        }
        // Built from the same size and lengths as the painted strip, so the sample points follow
        // the blocks when the layout changes.
        const auto g = TimelineScale::geometry(image.size(), TimelinePainter::lengths(values));
        // Sample inside the blocks, clear of texts and borders.
        const QPoint silent = (g.audioBlocks[0].topLeft() + QPointF(4, 4)).toPoint();
        QVERIFY(near(image.pixelColor(silent), theme.stageBackground, 2));
        const QPoint video = (g.videoBlocks[0].bottomRight() - QPointF(4, 4)).toPoint();
        QVERIFY(near(image.pixelColor(video), over(violet, 0.30, theme.surface), 2));
        // 30 pixels in from the right, not 4: the playhead at 11.9 of 12 seconds stands near x =
        // 976, and a point 4 pixels inside this block's right edge would land on it.
        const QPoint other = (g.videoBlocks[1].bottomRight() - QPointF(30, 4)).toPoint();
        QVERIFY(near(image.pixelColor(other), over(violet, 0.14, theme.surface), 2));
        const QPoint narrated = (g.audioBlocks[1].topLeft() + QPointF(4, 4)).toPoint();
        QVERIFY(near(image.pixelColor(narrated), over(theme.green, 0.10, theme.surface), 2));
        // The playhead is painted in cyan inside the tracks area.
        const QRectF line = TimelineScale::playheadLine(g.tracksArea, 11.9, 12);
        // One pixel right of the line's left edge. The line covers about 976.2 to 978.2, so pixel
        // 977 lies wholly under it and takes the plain colour even with antialiasing.
        QVERIFY(near(image.pixelColor(QPointF(line.left() + 1, line.center().y()).toPoint()),
                     theme.cyan, 2));
    }
};

QTEST_MAIN(TestTimelinePainter)
#include "tst_timeline_painter.moc"
