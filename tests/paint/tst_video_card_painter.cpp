// The card in every video format, with and without burned-in captions: everything inside the
// frame and above the captions, and the caption box where it belongs.
#include "paint/app_theme.h"
#include "paint/caption_painter.h"
#include "paint/frame_format.h"
#include "paint/scene_card_painter.h"
#include "paint/text_block.h"
#include "paint/video_card_painter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace corvena;

namespace {

// Also used below to measure text, so the tests work with the same fonts as the painters.
const AppTheme& theme = AppTheme::dark();

// The planner puts no bound on a headline's length; this one is far longer than a plan's
// punchy line, with a word longer than a narrow frame's column.
const QString longHeadline =
    QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis and every other very long word a "
                   "language model may put into a headline when it is asked for something punchy");

// Sorted from largest to smallest, with names of one and two words and one value with a decimal,
// so labels and values differ in width.
QList<MiniBarPoint> sixPoints() {
    return {{"Tokyo", 37},     {"Delhi", 32},         {"Shanghai", 29},
            {"Sao Paulo", 22}, {"Mexico City", 21.5}, {"Cairo", 21}};
}

// Values as a video frame needs them: no chrome, no footer and the large chart. The long subtitle
// is deliberate ballast, since it has to find room below whatever else is on the card.
SceneCardValues videoValues(const QString& type, const QString& headline,
                            QList<MiniBarPoint> chart = {}) {
    SceneCardValues values;
    values.type = type;
    values.title = QStringLiteral("The biggest cities");
    values.headline = headline;
    values.subtitle = QStringLiteral("Metropolitan areas by population in millions, the latest "
                                     "estimates of the United Nations");
    values.accent = QColor::fromRgba(0xFF22D3EE);
    values.chart = std::move(chart);
    values.chrome = false;
    values.fullChart = true;
    values.footer.clear();
    return values;
}

// Parts a card does not have are empty rectangles and pass. They need the separate test because
// QRectF::contains() returns false for a null rectangle. A caller that requires a part must check
// isEmpty() itself. The half unit around the area takes up rounding.
bool inside(const QRectF& part, const QRectF& area) {
    return part.isEmpty() || area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(part);
}

} // namespace

// Two sets of coordinates are in play. fit() returns a layout together with a scale, and placed()
// turns that into positions in the frame. Comparisons with the frame or its areas use placed(),
// while measurements of text and chart columns use fit.layout, where font sizes and boxes belong
// together.
class TestVideoCardPainter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formats() {
        QCOMPARE(FrameFormat::named("16:9")->frame, QSize(1920, 1080));
        QCOMPARE(FrameFormat::named("9:16")->frame, QSize(1080, 1920));
        QCOMPARE(FrameFormat::named("1:1")->frame, QSize(1080, 1080));
        // An unknown name gives an empty result and not a default format, so it must be checked
        // before it is dereferenced.
        QVERIFY(!FrameFormat::named("4:3"));
        for (const char* name : {"16:9", "9:16", "1:1"}) {
            const FrameFormat format = *FrameFormat::named(name);
            // One scale for both sides: nothing is stretched.
            QCOMPARE(format.frame.width() / format.design.width(),
                     format.frame.height() / format.design.height());
        }
    }

    // Three formats, with and without captions, times four cards make 24 rows. The suffix puts
    // format and captions into the row name, so a failure says which combination broke.
    void everythingFitsEveryFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("captions");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<bool>("chart");
        for (const char* format : {"16:9", "9:16", "1:1"}) {
            for (const bool captions : {false, true}) {
                const QString suffix =
                    QStringLiteral(" %1%2").arg(format, captions ? " captions" : "");
                QTest::newRow(qPrintable("longest headline" + suffix))
                    << format << captions << "text_card" << longHeadline << false;
                QTest::newRow(qPrintable("six bars" + suffix)) << format << captions << "bar_chart"
                                                               << "Tokyo leads the world" << true;
                QTest::newRow(qPrintable("six slices" + suffix))
                    << format << captions << "pie_chart"
                    << "Tokyo leads the world" << true;
                // The hardest case: the headline and the chart both want most of the height.
                QTest::newRow(qPrintable("longest headline over six bars" + suffix))
                    << format << captions << "bar_chart" << longHeadline << true;
            }
        }
    }
    void everythingFitsEveryFormat() {
        QFETCH(QString, format);
        QFETCH(bool, captions);
        QFETCH(QString, type);
        QFETCH(QString, headline);
        QFETCH(bool, chart);
        const FrameFormat shape = *FrameFormat::named(format);
        // Layout is done at the format's design size; the larger video size matters only when
        // pixels are painted.
        const QRectF frame(QPointF(0, 0), shape.design);
        const SceneCardValues values =
            videoValues(type, headline, chart ? sixPoints() : QList<MiniBarPoint>());
        const VideoCardPainter::Fit fit = VideoCardPainter::fit(values, frame, captions, theme);
        // The card may be shrunk but never enlarged, and the lower limit catches a fit that
        // succeeds only by making everything tiny.
        QVERIFY(fit.scale > 0.3 && fit.scale <= 1);
        const SceneCardPainter::Layout placed = VideoCardPainter::placed(fit);
        const QRectF area = VideoCardPainter::contentArea(frame, captions);
        // The area left for content must itself lie in the frame, or the checks against it would
        // prove nothing.
        QVERIFY(inside(area, frame));
        for (const QRectF& part :
             {placed.title, placed.accentBar, placed.headline, placed.chart, placed.subtitle})
            QVERIFY2(inside(part, area), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(part.x())
                                                        .arg(part.y())
                                                        .arg(part.width())
                                                        .arg(part.height())));
        // inside() accepts empty parts, so a headline or chart dropped to save room has to be
        // caught here.
        QVERIFY(!placed.headline.isEmpty());
        if (chart)
            QVERIFY(!placed.chart.isEmpty());
        // Stricter than lying in the content area: the subtitle, the lowest text, must end above
        // the band kept for captions.
        if (captions)
            QVERIFY(placed.subtitle.bottom() < CaptionPainter::band(frame).top());
    }

    // The columns value selects the case: 0 stands for the long headline without a chart, 12 for a
    // chart without a headline.
    void textAndChartsStayTitleSafe_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("captions");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("columns");
        // A 151-character headline reached 4.2 % from the sides, 12 columns 3.8 %.
        for (const char* format : {"16:9", "9:16", "1:1"}) {
            for (const bool captions : {false, true}) {
                const QString suffix =
                    QStringLiteral(" %1%2").arg(format, captions ? " captions" : "");
                QTest::newRow(qPrintable("long headline" + suffix))
                    << format << captions << "text_card" << 0;
                QTest::newRow(qPrintable("twelve columns" + suffix))
                    << format << captions << "bar_chart" << 12;
                QTest::newRow(qPrintable("twelve slices" + suffix))
                    << format << captions << "pie_chart" << 12;
            }
        }
    }
    // Looks at the painted pixels rather than at layout boxes, so text that spills out of its box
    // is noticed too.
    void textAndChartsStayTitleSafe() {
        QFETCH(QString, format);
        QFETCH(bool, captions);
        QFETCH(QString, type);
        QFETCH(int, columns);
        const QString headline =
            QStringLiteral("Every city on this chart grew faster than its planners expected, "
                           "and most of them now hold more people than whole countries did a "
                           "century ago today too");
        // Guards the sample text: an edit that made it shorter would quietly make the test easier.
        QCOMPARE(headline.size(), 151);
        QList<MiniBarPoint> chart;
        // Twelve long labels with values from 1000 to 1077, so the numbers are long as well and
        // the bars nearly equal in height.
        for (int i = 0; i < columns; ++i)
            chart << MiniBarPoint{QStringLiteral("Metropolis %1").arg(i + 1), 1000.0 + 7 * i};
        const SceneCardValues values = videoValues(type, columns ? QString() : headline, chart);
        const FrameFormat shape = *FrameFormat::named(format);
        // Only the texts and the chart, on a transparent frame at the video's size.
        QImage image(shape.frame, QImage::Format_ARGB32_Premultiplied);
        // Transparent, so that afterwards any pixel with alpha must have been drawn by the
        // painter.
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // Content restricts painting to the texts and the chart. The card's fill would reach
            // the frame's edges and hide what is being measured.
            VideoCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), shape.frame), values,
                                          theme, shape.design, captions, SceneCardPainter::Content);
        }
        const QRect safe =
            VideoCardPainter::titleSafeArea(QRectF(QPointF(0, 0), shape.frame)).toRect();
        // The margin is 5 % of the width: 96 pixels at 1920 and 54 at 1080.
        QCOMPARE(safe.left(), qRound(shape.frame.width() * 0.05));
        QRect drawn;
        for (int y = 0; y < image.height(); ++y) {
            // Reads the rows directly because a wide frame has over two million pixels and a
            // pixelColor() call for each is slow. Premultiplied ARGB keeps alpha in the same place
            // as QRgb, so qAlpha() works on it.
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Traces with an alpha of 8 or less out of 255 are too faint to see and do not
                // count as drawn.
                if (qAlpha(line[x]) > 8)
                    drawn |= QRect(x, y, 1, 1);
            }
        }
        // Tells a blank picture apart from one that was drawn in the wrong place.
        QVERIFY(!drawn.isEmpty());
        // One pixel of slack on each side allows for rounding the area to whole pixels and for
        // softened edges.
        QVERIFY2(safe.adjusted(-1, -1, 1, 1).contains(drawn),
                 qPrintable(QStringLiteral("drawn %1,%2 to %3,%4 in a frame of %5 x %6")
                                .arg(drawn.left())
                                .arg(drawn.top())
                                .arg(drawn.right())
                                .arg(drawn.bottom())
                                .arg(shape.frame.width())
                                .arg(shape.frame.height())));
    }

    void everyChartFitsReadably_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("captions");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("points");
        for (const char* format : {"16:9", "9:16", "1:1"}) {
            for (const bool captions : {false, true}) {
                const QString suffix =
                    QStringLiteral(" %1%2").arg(format, captions ? " captions" : "");
                // Each of these counts is more than the eight slices a pie may show, so the small
                // values must be gathered.
                for (const int slices : {9, 12, 20})
                    QTest::newRow(qPrintable(QStringLiteral("%1 slices").arg(slices) + suffix))
                        << format << captions << "pie_chart" << slices;
                // A single bar, the twelve that still get all their labels, and thirty that
                // cannot.
                for (const int bars : {1, 12, 30})
                    QTest::newRow(qPrintable(QStringLiteral("%1 bars").arg(bars) + suffix))
                        << format << captions << "bar_chart" << bars;
            }
        }
    }
    void everyChartFitsReadably() {
        QFETCH(QString, format);
        QFETCH(bool, captions);
        QFETCH(QString, type);
        QFETCH(int, points);
        QList<MiniBarPoint> chart;
        // Values rise with the index, 1000, 1037, 1074 and so on, so the largest come last and a
        // pie that simply kept the first points would be wrong.
        for (int i = 0; i < points; ++i)
            chart << MiniBarPoint{QStringLiteral("Region %1").arg(i + 1), 1000.0 + 37 * i};
        // Past 26 characters a headline is set at its smallest designed size.
        const SceneCardValues values =
            videoValues(type, "Where the honey of the world comes from", chart);
        const QRectF frame(QPointF(0, 0), FrameFormat::named(format)->design);
        const VideoCardPainter::Fit fit = VideoCardPainter::fit(values, frame, captions, theme);
        // The headline below has 39 characters, so it starts from the smallest designed size and
        // has the least room to shrink before it becomes unreadable.
        const SceneCardPainter::Layout placed = VideoCardPainter::placed(fit);
        // Readable: the headline at 4 % of the frame's height at least, the chart still there.
        QVERIFY2(placed.headlinePixels >= 0.04 * frame.height() - 0.01,
                 qPrintable(QString::number(placed.headlinePixels)));
        // A chart must not be sacrificed to keep the headline large.
        QVERIFY(!placed.chart.isEmpty());
        const QRectF area = VideoCardPainter::contentArea(frame, captions);
        for (const QRectF& part : {placed.headline, placed.chart, placed.subtitle})
            QVERIFY(inside(part, area));

        // Pies and bars deal with too many points differently: a pie merges them, while bars keep
        // every column and leave out labels.
        if (ChartPainter::isPie(type)) {
            // The largest seven and "Other", which holds the rest.
            const ChartPainter::Pie pie =
                ChartPainter::pie(fit.values.chart, fit.layout.chart, theme);
            // From nine points "Other" holds two, from twenty it holds thirteen. The slices are
            // computed from fit.values, the data as the card will draw it, and not from the chart
            // built above.
            QCOMPARE(pie.slices.size(), 8);
            // Two spaces separate the name from what follows it in the legend text.
            QVERIFY(pie.slices.last().text.startsWith(QStringLiteral("Other  ")));
            for (const ChartPainter::Slice& slice : pie.slices)
                QVERIFY(inside(slice.legend, fit.layout.chart));
            // What follows concerns columns only.
            return;
        }
        // Labels and values never overlap their neighbours' and stay in the chart's row.
        const QList<ChartPainter::Column> columns =
            ChartPainter::columns(fit.values.chart, fit.layout.chart, theme);
        // No bar is dropped, not even with thirty; columns without room for a label have an empty
        // text.
        QCOMPARE(columns.size(), points);
        // Both start as null rectangles, which intersect nothing, so the first label and the first
        // value pass.
        QRectF lastLabel;
        QRectF lastValue;
        int labels = 0;
        for (const ChartPainter::Column& column : columns) {
            if (!column.labelText.isEmpty()) {
                // Legible: at least its first letters, not an ellipsis alone.
                const QString drawnText =
                    QFontMetricsF(theme.font(ChartPainter::labelPixels))
                        .elidedText(column.labelText, Qt::ElideRight, column.label.width());
                // The text is cut to the width of its box just as the painter's font would need
                // it, so "Region 30" may end in an ellipsis but must still begin with "Reg".
                if (points > ChartPainter::maxLabelledBars) // thinned to stay legible
                    QVERIFY2(drawnText.startsWith(QStringLiteral("Reg")), qPrintable(drawnText));
                QVERIFY(!column.label.intersects(lastLabel));
                QVERIFY(inside(column.label, fit.layout.chart));
                // Updated only for labels that show, so each is compared with its nearest visible
                // neighbour and not with a skipped one.
                lastLabel = column.label;
                ++labels;
            }
            if (!column.valueText.isEmpty()) {
                // The value's real width is measured and centred on its box, because a number
                // wider than the box could touch its neighbour although the boxes do not.
                const qreal width = QFontMetricsF(theme.monoFont(ChartPainter::valuePixels))
                                        .horizontalAdvance(column.valueText);
                const QRectF drawn(column.value.center().x() - width / 2, column.value.top(), width,
                                   column.value.height());
                QVERIFY(!drawn.intersects(lastValue));
                lastValue = drawn;
            }
        }
        // Up to twelve bars every label shows; past them every n-th, a few at least.
        if (points <= ChartPainter::maxLabelledBars)
            QCOMPARE(labels, points);
        else
            QVERIFY(labels >= 3);
    }

    // Text without spaces should get smaller before it is broken. One expected line means that it
    // must not be broken at all.
    void anUnbreakableHeadlineShrinksFirst_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QStringList>("lines");
        // Eighteen characters without a space, with commas where a break would be possible but is
        // not wanted.
        const QString number = QStringLiteral("1,234,567,890,123%");
        QTest::newRow("number 9:16") << "9:16"
                                     << "stat_card" << number << QStringList{number};
        QTest::newRow("number 1:1") << "1:1"
                                    << "stat_card" << number << QStringList{number};
        // Too long for one line at the least size: it breaks after its separators only.
        QTest::newRow("long number 9:16")
            << "9:16"
            << "stat_card"
            << "1,234,567,890,123,456,789,012,345,678%" << QStringList{};
        // An address offers slashes and hyphens as the only sensible places to break.
        const QString address = QStringLiteral(
            "https://example.org/reports/2026/pollinators/worldwide-honeybee-colony-counts");
        QTest::newRow("address 9:16")
            << "9:16"
            << "text_card" << address
            << QStringList{"https://example.org/reports/2026/", "pollinators/worldwide-honeybee-",
                           "colony-counts"};
    }
    void anUnbreakableHeadlineShrinksFirst() {
        QFETCH(QString, format);
        QFETCH(QString, type);
        QFETCH(QString, headline);
        QFETCH(QStringList, lines);
        SceneCardValues values = videoValues(type, headline);
        // Without subtitle and chart, width is what limits the headline, and that is what this
        // test is about.
        values.subtitle.clear();
        const QRectF frame(QPointF(0, 0), FrameFormat::named(format)->design);
        const VideoCardPainter::Fit fit = VideoCardPainter::fit(values, frame, false, theme);
        const SceneCardPainter::Layout placed = VideoCardPainter::placed(fit);
        // Shrinking stops at 4 % of the frame's height; beyond that the text has to break.
        QVERIFY(placed.headlinePixels >= 0.04 * frame.height() - 0.01);
        // The layout gives only the headline's box, so the lines are rebuilt from the same
        // breakable text, font size, width and line height of 1.1. Size and width both come from
        // fit.layout; mixing in a value from placed() would break the lines elsewhere.
        const TextBlock block(SceneCardPainter::breakableHeadline(headline),
                              theme.font(fit.layout.headlinePixels, QFont::Bold),
                              fit.layout.headline.width(), 1.1);
        QStringList shown = block.lines();
        // U+200B is a space of no width that allows a line break without being seen. Once it is
        // removed, the joined lines must give back the typed headline.
        for (QString& line : shown)
            line.remove(QChar(0x200B));
        QCOMPARE(shown.join(QString()), headline); // verbatim
        if (lines.size() == 1)
            QCOMPARE(shown, lines);
        // The last line ends where the text ends and is left out. With a single line there is
        // nothing to check.
        for (const QString& line : shown.mid(0, shown.size() - 1))
            QVERIFY2(QStringLiteral(",./-_:").contains(line.back()), qPrintable(line));
        // Breaking is not enough: the widest line must also fit its column, with half a unit for
        // rounding.
        QVERIFY(block.widestLine() <= fit.layout.headline.width() + 0.5);
    }

    void aWideCardThatFitsIsThePreviewsCard() {
        // The 16:9 video keeps the preview's own drawing, pixel for pixel.
        const FrameFormat wide = FrameFormat::wide();
        // Four bars and a short headline, a card that fits without being scaled down. Only then
        // can the two painters agree exactly.
        const SceneCardValues values =
            videoValues("bar_chart", "Tokyo leads the world", sixPoints().mid(0, 4));
        // Neither image is filled beforehand, so the comparison needs a card that covers every
        // pixel. With chrome off there are no rounded corners that would leave some undefined.
        QImage expected(wide.frame, QImage::Format_ARGB32_Premultiplied);
        QImage actual(wide.frame, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&expected);
            SceneCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), wide.frame), values,
                                          theme);
        }
        {
            QPainter painter(&actual);
            VideoCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), wide.frame), values, theme,
                                          wide.design, false);
        }
        // Exact equality without tolerance: even a tiny scale or offset would change the softened
        // edges and fail here.
        QCOMPARE(actual, expected);
    }

    void theCaptionBox_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        // The line break is part of the text. The lines have 40 and 42 characters, close to the
        // length of the row of wide letters below.
        const QString two = QStringLiteral("Bees pollinate about a third of the food\ncrops we "
                                           "eat every day and that matters to");
        // W is among the widest letters, so this line needs far more room than ordinary text of
        // the same length.
        const QString wide = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
        for (const char* format : {"16:9", "9:16", "1:1"}) {
            QTest::newRow(qPrintable(QStringLiteral("two lines %1").arg(format))) << format << two;
            QTest::newRow(qPrintable(QStringLiteral("one short line %1").arg(format)))
                << format << "Bees matter";
            QTest::newRow(qPrintable(QStringLiteral("42 wide letters %1").arg(format)))
                << format << wide;
        }
    }
    void theCaptionBox() {
        QFETCH(QString, format);
        QFETCH(QString, text);
        const QRectF frame(QPointF(0, 0), FrameFormat::named(format)->design);
        const QRectF safe = CaptionPainter::safeArea(frame);
        // The safe area leaves out a tenth of the frame on every side.
        QCOMPARE(safe, frame.adjusted(frame.width() / 10, frame.height() / 10, -frame.width() / 10,
                                      -frame.height() / 10));
        const CaptionPainter::Layout where = CaptionPainter::layout(frame, text, theme);
        // The boxes are nested: the text in its box, and the box both in the safe area and in the
        // band that the card's content keeps clear of.
        QVERIFY(inside(where.box, safe));
        QVERIFY(inside(where.box, CaptionPainter::band(frame)));
        QVERIFY(inside(where.text, where.box));
        // Upright frames have their own place for captions. In a frame 1920 high the box lies
        // between 1248 and 1497.6, well above the safe area's lower edge at 1728.
        if (frame.height() > frame.width()) {
            // Above the controls short-video apps lay over the bottom fifth.
            QVERIFY2(where.box.top() >= 0.65 * frame.height() &&
                         where.box.bottom() <= 0.78 * frame.height() + 0.01,
                     qPrintable(QStringLiteral("%1 to %2 of %3")
                                    .arg(where.box.top())
                                    .arg(where.box.bottom())
                                    .arg(frame.height())));
        } else {
            // In wide and square frames the box stands on the lower edge of the safe area, however
            // many lines it has.
            QCOMPARE(where.box.bottom(), safe.bottom());
        }
        QVERIFY(qAbs(where.box.center().x() - frame.center().x()) < 0.01);
        // Long lines may make the text smaller, but short ones never make it larger than the base
        // size.
        QVERIFY(where.pixels <= CaptionPainter::basePixels(frame));

        // White text on the dark box, over a light background that shows the box's darkening.
        QImage image(frame.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 200, 200));
        {
            QPainter painter(&image);
            CaptionPainter::paint(painter, frame, text, theme);
        }
        const QRect box = where.box.toAlignedRect();
        // Two pixels below the top edge and half a letter height in from the left, to meet the box
        // itself and not its corner or the text. The background has a lightness of 200, so less
        // than 100 proves the darkening.
        const QColor corner = image.pixelColor(box.left() + int(where.pixels / 2), box.top() + 2);
        QVERIFY2(corner.lightness() < 100, qPrintable(corner.name()));
        int white = 0;
        for (int y = box.top(); y < box.bottom(); ++y) {
            for (int x = box.left(); x < box.right(); ++x) {
                // The grey background cannot reach 240, so what is counted here is the white text.
                if (image.pixelColor(x, y).lightness() > 240)
                    ++white;
            }
        }
        QVERIFY(white > 20);
        // Outside the box the frame is untouched.
        QCOMPARE(image.pixelColor(box.left() - 2, box.center().y()), QColor(200, 200, 200));
        // Two pixels beyond the edge the grey must be exact, which rules out a shadow or a box
        // larger than the layout says.
        QCOMPARE(image.pixelColor(box.center().x(), box.top() - 2), QColor(200, 200, 200));
    }
};

// Creates the application object before the tests run, since fonts cannot be measured without it.
QTEST_MAIN(TestVideoCardPainter)
#include "tst_video_card_painter.moc"
