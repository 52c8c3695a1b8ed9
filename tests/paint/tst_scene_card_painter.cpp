/*
 * Renders scene cards into off-screen images and compares chosen pixels with the colours the theme
 * or the card values call for. Most checks ask the painter twice, once for the picture and once
 * for the layout of the same values in the same rectangle, so the layout's boxes say where to look
 * in the picture. The two calls must therefore keep the same values and size, or the samples land
 * beside what they test. Chart geometry is also checked by itself, with bar heights, slice angles
 * and label boxes compared with numbers worked out by hand.
 */
#include "paint/app_theme.h"
#include "paint/chart_painter.h"
#include "paint/mini_bars_painter.h"
#include "paint/scene_card_painter.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace corvena;

namespace {

// Expected colours and the fonts used for measuring come from the same theme object that is handed
// to the painters.
const AppTheme& theme = AppTheme::dark();
// Red 34, green 211, blue 238. The chart tests expect the same colour for the second bar or slice,
// so a count of cyan pixels must stay away from charts, and a count of series colours away from
// the accent bar.
const QColor cyan = QColor::fromRgba(0xFF22D3EE);

// Fields not set here keep the defaults of SceneCardValues. Tests that need a chart, an image or
// other opacities change the returned copy before painting it.
SceneCardValues card(const QString& type, const QString& headline = QStringLiteral("Headline")) {
    SceneCardValues values;
    values.type = type;
    values.title = QStringLiteral("World");
    values.headline = headline;
    values.accent = cyan;
    return values;
}

// The default size equals the 960 x 540 rectangle the tests pass to layout(), so a layout
// coordinate can be used directly as a pixel coordinate.
QImage painted(const SceneCardValues& values, QSize size = {960, 540}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Starting from transparent gives whatever the card
    // leaves uncovered an alpha of 0, which the rounded corner check relies on.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SceneCardPainter::paint(painter, QRectF(QPointF(0, 0), size), values, theme);
    return image;
}

// Compares channel by channel and ignores alpha, so a fully transparent pixel counts as black.
// With the default tolerance, a red of 34 matches 28 to 40.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The label is the number's own text, so 12.5 gives a point labelled "12.5". Order is kept,
// because colours and expected results go by position.
QList<MiniBarPoint> points(const QList<double>& values) {
    QList<MiniBarPoint> result;
    for (double value : values)
        result << MiniBarPoint{QString::number(value), value};
    return result;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a slot once for each row
// of the slot with the same name plus _data.
class TestSceneCardPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows stand on both sides of each step: up to 16 characters give 48 pixels, 17 to 26 give
    // 40, and 27 gives 30. A stat card stays at 64 whatever the length.
    void headlineSizes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("pixels");
        QTest::newRow("16 characters") << "text_card" << 16 << 48;
        QTest::newRow("17 characters") << "hero_title" << 17 << 40;
        QTest::newRow("26 characters") << "text_card" << 26 << 40;
        QTest::newRow("27 characters") << "bar_chart" << 27 << 30;
        QTest::newRow("stat card, long") << "stat_card" << 40 << 64;
        QTest::newRow("stat card, short") << "stat_card" << 4 << 64;
    }
    void headlineSizes() {
        QFETCH(QString, type);
        QFETCH(int, length);
        QFETCH(int, pixels);
        // Words of four letters: a headline that wraps, not one token that shrinks to fit.
        QString words;
        // Each fifth character is a space and counts towards the length. Length 16 gives "xxxx
        // xxxx xxxx x".
        for (int i = 0; i < length; ++i)
            words += i % 5 == 4 ? QLatin1Char(' ') : QLatin1Char('x');
        const SceneCardValues values = card(type, words);
        // headlineSize() chooses from type and text alone, without a rectangle. The layout must
        // arrive at the same number, which shows that it did not shrink the headline further to
        // make it fit.
        QCOMPARE(SceneCardPainter::headlineSize(values.type, values.headline), pixels);
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        QCOMPARE(layout.headlinePixels, pixels);
        // A line of that face is at least as tall as the size asks (line height 1.1).
        QVERIFY(layout.headline.height() >= pixels * 1.1 - 0.01);
    }

    // Paints the same text as two card types, so a difference in colour can only come from the
    // type.
    void aStatCardHeadlineTakesTheAccent() {
        const QImage stat = painted(card(QStringLiteral("stat_card"), QStringLiteral("8.1B")));
        const QImage text = painted(card(QStringLiteral("text_card"), QStringLiteral("8.1B")));
        const auto layout = SceneCardPainter::layout(card(QStringLiteral("stat_card"), "8.1B"),
                                                     QRectF(0, 0, 960, 540), theme);
        // Both pictures are searched in the stat card's headline box. The tolerance of 3 counts
        // the solid inside of the letters and leaves out most of their blended edges.
        auto countNear = [&](const QImage& image, const QColor& colour) {
            int count = 0;
            const QRect box = layout.headline.toAlignedRect();
            for (int y = box.top(); y < box.bottom(); ++y)
                for (int x = box.left(); x < box.right(); ++x)
                    count += near(image.pixelColor(x, y), colour, 3) ? 1 : 0;
            return count;
        };
        QVERIFY(countNear(stat, cyan) > 200);
        QCOMPARE(countNear(text, cyan), 0);
        // Without this check the zero above would also pass if the text card had drawn no headline
        // at all.
        QVERIFY(countNear(text, theme.text) > 200);
    }

    // With the icon font loaded, as the application loads it, an emoji in a headline is drawn
    // from the colour emoji face (a yellow bee), not as a box or an icon.
    void anEmojiHeadlineIsDrawnInColour() {
        // The font stays registered for the rest of the process, so the slots after this one run
        // with it too. If the file cannot be loaded the call returns -1, and the test continues
        // with the fonts already present.
        QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        const SceneCardValues values = card(QStringLiteral("text_card"), QStringLiteral("🐝"));
        const QImage image = painted(values);
        const QRect box = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme)
                              .headline.toAlignedRect();
        int yellow = 0;
        for (int y = box.top(); y < box.bottom(); ++y) {
            for (int x = box.left(); x < box.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Hue 30 to 60 degrees covers orange to yellow. Greys and white have a hue of -1
                // and drop out, and the other two limits leave out pale and dark pixels.
                yellow += pixel.hsvHue() >= 30 && pixel.hsvHue() <= 60 &&
                                  pixel.hsvSaturation() > 120 && pixel.value() > 120
                              ? 1
                              : 0;
            }
        }
        QVERIFY2(yellow > 100, qPrintable(QString::number(yellow)));

        // Shapes the same text by itself to learn which face the font fallback picked, something
        // the pixels cannot tell. Glyph runs exist only after a line has been created between
        // beginLayout() and endLayout().
        QTextLayout layout(values.headline, theme.font(48));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // A single run means that one face supplied the whole headline, so looking at the first
        // run is enough.
        QCOMPARE(layout.glyphRuns().size(), 1);
        QCOMPARE(layout.glyphRuns().first().rawFont().familyName(),
                 QLatin1String(AppTheme::emojiFamily));
    }

    void theAccentBarAndTheCardsEdges() {
        const QImage image = painted(card(QStringLiteral("text_card")));
        const auto layout = SceneCardPainter::layout(card(QStringLiteral("text_card")),
                                                     QRectF(0, 0, 960, 540), theme);
        QCOMPARE(layout.accentBar.size(), QSizeF(48, 3));
        // Half of the card's width of 960: the bar is centred.
        QCOMPARE(layout.accentBar.center().x(), 480.0);
        QVERIFY(near(image.pixelColor(layout.accentBar.center().toPoint()), cyan, 2));
        // Rounded corners are cut away; the edge carries the border colour.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // Sampled in the middle of the top edge, far from the rounded corners.
        QVERIFY(near(image.pixelColor(480, 0), theme.border, 12));
        // The tag sits 14 from the left and 12 from the top.
        QCOMPARE(layout.tag.topLeft(), QPointF(14, 12));
        // The footer mirrors the tag's insets in the opposite corner: its right edge is at 946 and
        // its bottom at 528. QRectF edges are true coordinates, so no pixel has to be added or
        // taken off.
        QVERIFY(std::abs(layout.footer.right() - (960 - 14)) < 0.01);
        QVERIFY(std::abs(layout.footer.bottom() - (540 - 12)) < 0.01);
    }

    void miniBars_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("heights");
        QTest::addColumn<QStringList>("texts");
        // The largest value gets the full 70 and the others their share of it: 32 / 37 * 70 =
        // 60.5405.
        QTest::newRow("largest value is the scale")
            << QList<double>{37, 32, 29, 22} << QList<double>{70, 60.5405, 54.8649, 41.6216}
            << QStringList{"37", "32", "29", "22"};
        // The scale never drops below 1, so 0.5 gives 35 and not the full 70. Small values keep
        // looking small.
        QTest::newRow("values below 1 scale against 1")
            << QList<double>{0.2, 0.5} << QList<double>{14, 35} << QStringList{"0.2", "0.5"};
        // A bar of no height would vanish, so 0 and -4 both get a stub of 3. The text still shows
        // the true value.
        QTest::newRow("zero and negative show a stub")
            << QList<double>{0, -4, 12.5} << QList<double>{3, 3, 70}
            << QStringList{"0", "-4", "12.5"};
    }
    void miniBars() {
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, heights);
        QFETCH(QStringList, texts);
        const QRectF row(0, 0, 600, MiniBarsPainter::rowHeight);
        const auto columns = MiniBarsPainter::layout(points(values), row, theme);
        // One column for each value, stubs included, so the loop can compare by index.
        QCOMPARE(columns.size(), values.size());
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // The expected heights are rounded to four decimals, hence a tolerance and no exact
            // comparison.
            QVERIFY2(std::abs(columns[i].bar.height() - heights[i]) < 0.01,
                     qPrintable(QString::number(columns[i].bar.height())));
            QCOMPARE(columns[i].bar.width(), 26.0);
            QCOMPARE(columns[i].valueText, texts[i]);
            QCOMPARE(columns[i].bar.bottom(), columns[0].bar.bottom()); // common bottom line
        }
        // Centred in the row.
        const qreal left = columns.first().bar.left();
        const qreal right = columns.last().bar.right();
        // The middle between the first bar's left edge and the last bar's right edge must be the
        // middle of the 600 wide row.
        QVERIFY(std::abs((left + right) / 2 - 300) < 0.01);
    }

    // Five values against four colours: the fifth bar, at index 4, starts again with the first
    // colour. The choice goes by position and not by value.
    void miniBarColoursRepeatByPosition() {
        QImage image(600, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        const auto data = points({37, 32, 29, 22, 30});
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            MiniBarsPainter::paint(painter, QRectF(0, 0, 600, 120), data, theme);
        }
        // Same data and same rectangle as the paint call above, so the bar centres fall on the
        // painted bars.
        const auto columns = MiniBarsPainter::layout(data, QRectF(0, 0, 600, 120), theme);
        const QList<quint32> expected{0xFFA78BFA, 0xFF22D3EE, 0xFFF59E0B, 0xFF34D399, 0xFFA78BFA};
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QColor pixel = image.pixelColor(columns[i].bar.center().toPoint());
            QVERIFY2(near(pixel, QColor::fromRgba(expected[i]), 1), qPrintable(pixel.name()));
        }
    }

    // Both conditions are needed, a chart type and at least one point. The last two rows take away
    // one of them each.
    void chartsOnlyForChartScenesWithPoints_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<bool>("shown");
        QTest::newRow("bar chart") << "bar_chart" << 3 << true;
        // fullChart is not set in this test, so a pie chart gets the same 120 high row as a bar
        // chart.
        QTest::newRow("pie chart as bars") << "pie_chart" << 2 << true;
        QTest::newRow("chart without points") << "bar_chart" << 0 << false;
        QTest::newRow("text card with points") << "text_card" << 3 << false;
    }
    void chartsOnlyForChartScenesWithPoints() {
        QFETCH(QString, type);
        QFETCH(int, pointCount);
        QFETCH(bool, shown);
        SceneCardValues values = card(type);
        for (int i = 0; i < pointCount; ++i)
            values.chart << MiniBarPoint{QStringLiteral("p"), double(i + 1)};
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        // An empty rectangle is how the layout says that there is no chart.
        QCOMPARE(!layout.chart.isEmpty(), shown);
        if (shown) {
            QCOMPARE(layout.chart.height(), 120.0);
            // The chart hangs 20 below the headline, so it moves down with a headline that takes
            // more lines.
            QVERIFY(std::abs(layout.chart.top() - layout.headline.bottom() - 20) < 0.01);
        }
    }

    void anImageCoversTheCardUnderABlackLayer() {
        SceneCardValues values = card(QStringLiteral("text_card"));
        values.headline.clear();
        values.title.clear();
        // The flag is separate from the image itself. It asks for the dark layer even when the
        // image turns out to be null, which the second half of this test uses.
        values.hasImage = true;
        // At 4:1 the image is much wider than the 16:9 card. Covering 540 in height takes a factor
        // of 54, which makes it 2160 wide, more than the card can show.
        QImage red(40, 10, QImage::Format_RGB32); // another aspect: cropped to cover
        red.fill(QColor(200, 0, 0));
        values.image = red;
        const QImage withImage = painted(values);
        // The black layer lets 45 % through, and 200 * 0.45 = 90. The sample point lies low on the
        // left, away from the tag and the footer.
        QVERIFY(near(withImage.pixelColor(100, 500), QColor(90, 0, 0), 3)); // 45 % of 200

        // An image that could not be loaded still darkens the card.
        values.image = QImage();
        const QImage failed = painted(values);
        values.hasImage = false;
        const QImage plain = painted(values);
        const QColor dark = failed.pixelColor(100, 500);
        const QColor bare = plain.pixelColor(100, 500);
        // The card's own fill must be darkened by the same factor as an image would be. The
        // tolerance of 2 takes up rounding to whole channel values.
        QVERIFY(std::abs(dark.red() - bare.red() * 0.45) <= 2);
        QVERIFY(std::abs(dark.blue() - bare.blue() * 0.45) <= 2);
    }

    // The card is laid out at 960 x 540 and scaled as a whole, here by 1920 / 960 = 2. A layout
    // made afresh for the larger frame would put its parts elsewhere.
    void theSameCardAtAnyResolution() {
        const SceneCardValues values = card(QStringLiteral("hero_title"));
        QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        {
            QPainter painter(&frame);
            SceneCardPainter::paintScaled(painter, QRectF(0, 0, 1920, 1080), values, theme);
        }
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        const QPointF bar = layout.accentBar.center() * 2;
        QVERIFY(near(frame.pixelColor(bar.toPoint()), cyan, 2));
        // (200, 1000) in the frame is (100, 500) on the card, so both samples show the same spot
        // of the fill.
        QVERIFY(near(frame.pixelColor(QPoint(200, 1000)), painted(values).pixelColor(100, 500), 2));
    }

    // The opposite of the edge test above: with chrome off the card must fill its corners and
    // leave out the border, the tag and the footer.
    void aVideoFrameHasNoStudioChrome() {
        SceneCardValues values = card(QStringLiteral("text_card"));
        values.chrome = false;
        const QImage frame = painted(values);
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        // Square corners, no border, no tag, no footer: only the card's fill is there.
        QCOMPARE(frame.pixelColor(0, 0).alpha(), 255);
        QVERIFY(!near(frame.pixelColor(480, 0), theme.border, 3));
        for (const QRectF& chrome : {layout.tag, layout.footer}) {
            const QRect box = chrome.toAlignedRect();
            // The reference is taken two rows above the box, where only the fill shows. Any text
            // left inside the box would differ from it by more than 4.
            const QColor base = frame.pixelColor(box.center().x(), box.top() - 2);
            for (int y = box.top(); y < box.bottom(); ++y)
                for (int x = box.left(); x < box.right(); ++x)
                    QVERIFY(near(frame.pixelColor(x, y), base, 4));
        }
    }

    void layersFadeOnTheirOwn() {
        SceneCardValues values = card(QStringLiteral("stat_card"), QStringLiteral("8.1B"));
        // Each layer has its own opacity. The layout is taken from the hidden headline and then
        // also used for the half visible one, so opacity must not move anything.
        values.opacity.headline = 0;
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        const QImage hidden = painted(values);
        values.opacity.headline = 0.5;
        const QImage half = painted(values);
        int lit = 0;
        int halfLit = 0;
        const QRect box = layout.headline.toAlignedRect();
        for (int y = box.top(); y < box.bottom(); ++y)
            for (int x = box.left(); x < box.right(); ++x) {
                lit += near(hidden.pixelColor(x, y), cyan, 20) ? 1 : 0;
                // At half opacity a letter's solid inside is the average of the accent and the
                // surface behind it, channel by channel.
                halfLit += near(half.pixelColor(x, y),
                                QColor((cyan.red() + theme.surface.red()) / 2,
                                       (cyan.green() + theme.surface.green()) / 2,
                                       (cyan.blue() + theme.surface.blue()) / 2),
                                12)
                               ? 1
                               : 0;
            }
        // Even with the wide tolerance of 20, nothing of the hidden headline may show.
        QCOMPARE(lit, 0);
        QVERIFY(halfLit > 200);
        // The accent bar does not fade.
        QVERIFY(near(hidden.pixelColor(layout.accentBar.center().toPoint()), cyan, 2));
    }

    void fullSizeBars() {
        SceneCardValues values = card(QStringLiteral("bar_chart"));
        values.chart = points({37, 32, 29, 22});
        values.fullChart = true;
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        // With fullChart set the row takes the height of the large chart in place of the 120 of
        // the mini bars.
        QCOMPARE(layout.chart.height(), ChartPainter::rowHeight);
        // Columns are computed inside the layout's chart box, so their rectangles are already in
        // card coordinates.
        const auto columns = ChartPainter::columns(values.chart, layout.chart, theme);
        QCOMPARE(columns.size(), 4);
        QVERIFY(columns[0].bar.height() > 2 * MiniBarsPainter::maxBarHeight);
        // Bar lengths are measured from zero: 32 against 37 gives 0.865 of the height.
        QVERIFY(std::abs(columns[1].bar.height() / columns[0].bar.height() - 32.0 / 37) < 1e-6);
        const QImage image = painted(values);
        const QList<quint32> expected{0xFFA78BFA, 0xFF22D3EE, 0xFFF59E0B, 0xFF34D399};
        for (qsizetype i = 0; i < columns.size(); ++i)
            QVERIFY(near(image.pixelColor(columns[i].bar.center().toPoint()),
                         QColor::fromRgba(expected[i]), 1));
    }

    void aPieSharesThePositiveValues_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("spans");
        // Spans are degrees, negative for clockwise as in Qt's arc functions. 30 of 100 is 0.3 *
        // 360 = 108, and the four together make the full 360.
        QTest::newRow("four shares")
            << QList<double>{30, 28, 25, 17} << QList<double>{-108, -100.8, -90, -61.2};
        // The zero keeps an entry with a span of 0, so that slices and values still share their
        // indexes. 3 of 4 gives 270 degrees.
        QTest::newRow("zero gets no slice")
            << QList<double>{3, 0, 1} << QList<double>{-270, 0, -90};
        // With a total of 0 there is nothing to divide by; the spans must be 0 and not invalid
        // numbers.
        QTest::newRow("nothing positive") << QList<double>{0, 0} << QList<double>{0, 0};
    }
    void aPieSharesThePositiveValues() {
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, spans);
        const auto pie = ChartPainter::pie(points(values), QRectF(0, 0, 888, 220), theme);
        QCOMPARE(pie.slices.size(), values.size());
        // In Qt's angles 0 is three o'clock, so 90 is twelve o'clock. Each slice starts where the
        // one before ended: 90, -18, -118.8, -208.8 in the first row.
        double start = 90;
        for (qsizetype i = 0; i < spans.size(); ++i) {
            QVERIFY(std::abs(pie.slices[i].spanDegrees - spans[i]) < 1e-9);
            QVERIFY(std::abs(pie.slices[i].startDegrees - start) < 1e-9);
            start += spans[i];
        }
        // The disc takes the full height of its row, also in the row where no slice is visible.
        QCOMPARE(pie.disc.height(), 220.0);
    }

    // A share of a whole has no meaning for a negative value, so a single one replaces the entire
    // pie with a sentence.
    void aPieRefusesNegativeValuesWithANote() {
        SceneCardValues values = card(QStringLiteral("pie_chart"));
        values.chart = points({3, -2, 1});
        values.fullChart = true;
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        const auto pie = ChartPainter::pie(values.chart, layout.chart, theme);
        QVERIFY(pie.slices.isEmpty());
        QCOMPARE(pie.note, QStringLiteral("A pie chart cannot show negative values"));
        QVERIFY(layout.chart.contains(pie.noteBox));
        const QImage image = painted(values);
        // The note is written; no slice and no swatch of any series colour is drawn.
        int written = 0;
        int series = 0;
        // The search is limited to the chart's row, because the accent bar elsewhere on the card
        // has one of the series colours.
        const QRect row = layout.chart.toAlignedRect();
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The wide tolerance also counts the softened edges of the small letters, which
                // have few pixels in the pure text colour.
                written += near(pixel, theme.textSecondary, 40) ? 1 : 0;
                for (const QColor& colour : theme.chartSeries)
                    series += near(pixel, colour, 12) ? 1 : 0;
            }
        }
        QVERIFY2(written > 100, qPrintable(QString::number(written)));
        QCOMPARE(series, 0);
    }

    void negativeBarsHangBelowAZeroLine() {
        SceneCardValues values = card(QStringLiteral("bar_chart"));
        values.chart = points({30, -10, 20});
        values.fullChart = true;
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        const auto columns = ChartPainter::columns(values.chart, layout.chart, theme);
        // The line is optional and exists only when a bar hangs below it. The check further down
        // with two positive values expects none.
        const std::optional<qreal> zero = ChartPainter::zeroLine(columns);
        QVERIFY(zero);
        QVERIFY(!columns[0].below && columns[1].below && !columns[2].below);
        QCOMPARE(columns[0].bar.bottom(), *zero);
        QCOMPARE(columns[1].bar.top(), *zero);
        // Bars above and below the line share one scale, so -10 is a third as long as 30.
        QVERIFY(std::abs(columns[1].bar.height() / columns[0].bar.height() - 10.0 / 30) < 1e-6);
        // Its value is written under it, everything stays in the chart's row.
        QVERIFY(columns[1].value.top() > columns[1].bar.bottom());
        for (const auto& column : columns) {
            QVERIFY(layout.chart.contains(column.bar));
            QVERIFY(layout.chart.contains(column.value));
        }
        QVERIFY(
            !ChartPainter::zeroLine(ChartPainter::columns(points({1, 2}), layout.chart, theme)));

        const QImage image = painted(values);
        const QColor second = theme.chartSeries[1];
        const int x = qRound(columns[1].bar.center().x());
        QVERIFY(near(image.pixelColor(x, qRound(columns[1].bar.center().y())), second, 1));
        // Eight pixels above the line, over the negative bar, there must be none of its colour:
        // the bar does not also grow upwards.
        QVERIFY(!near(image.pixelColor(x, qRound(*zero - 8)), second, 40));
        // The zero line runs between the bars.
        const int between = qRound((columns[0].bar.right() + columns[1].bar.left()) / 2);
        QVERIFY(near(image.pixelColor(between, qRound(*zero)), theme.textMuted, 40));
    }

    void aPieIsPaintedInTheSeriesColours() {
        SceneCardValues values = card(QStringLiteral("pie_chart"));
        values.chart = points({50, 50});
        values.fullChart = true;
        const auto layout = SceneCardPainter::layout(values, QRectF(0, 0, 960, 540), theme);
        const auto pie = ChartPainter::pie(values.chart, layout.chart, theme);
        const QImage image = painted(values);
        // The first half is right of twelve o'clock (violet), the second left of it (cyan).
        const QPointF centre = pie.disc.center();
        // A quarter of the disc's width is half its radius, so the samples lie midway between the
        // centre and the rim, away from the blended edges.
        const qreal r = pie.disc.width() / 4;
        QVERIFY(near(image.pixelColor((centre + QPointF(r, 0)).toPoint()),
                     QColor::fromRgba(0xFFA78BFA), 1));
        QVERIFY(near(image.pixelColor((centre - QPointF(r, 0)).toPoint()), cyan, 1));
        // The legend's swatch must match its slice, or the reader could not tell which label
        // belongs to it.
        QVERIFY(near(image.pixelColor(pie.slices[1].swatch.center().toPoint()), cyan, 1));
    }
};

// Supplies main() with the Qt application object that fonts need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestSceneCardPainter)
#include "tst_scene_card_painter.moc"
