// Every script a scene may be written in is drawn with a face that has its letters (never the
// icon font, never an empty box), and burned captions lay right-to-left lines out from the right.
#include "paint/app_theme.h"
#include "paint/caption_painter.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace corvena;

namespace {

const AppTheme& theme = AppTheme::dark();
const QRectF frame(0, 0, 1920, 1080);

QImage captionImage(const QString& text) {
    // The dark grey of 40 is far below the limit of 200 in inkColumns(), so the background does
    // not count as ink.
    QImage image(frame.size().toSize(), QImage::Format_RGB32);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    CaptionPainter::paint(painter, frame, text, theme);
    return image;
}

// Where the caption's white letters are, within the given columns.
QRect inkColumns(const QImage& image, int from = 0, int to = -1) {
    // Starts empty and grows by one pixel at a time to the smallest rectangle around the letters.
    // It stays empty when there is no ink.
    QRect ink;
    // Both ends are inclusive, and a negative end stands for the image's last column.
    if (to < 0)
        to = image.width() - 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = from; x <= to; ++x) {
            if (qGray(image.pixel(x, y)) > 200)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// Lays the top left corners of both rectangles on each other and averages the grey difference, 0
// to 255, over the area they share. Neither may be empty, or the division at the end is by zero.
double meanDifference(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB) {
    double sum = 0;
    const int width = std::min(inA.width(), inB.width());
    const int height = std::min(inA.height(), inB.height());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            sum += std::abs(qGray(a.pixel(inA.left() + x, inA.top() + y)) -
                            qGray(b.pixel(inB.left() + x, inB.top() + y)));
    }
    return sum / (double(width) * height);
}

} // namespace

class TestScriptDrawing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyScriptHasItsLetters_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Japanese") << QStringLiteral("ミツバチは私たちの食べ物を守ります");
        QTest::newRow("Chinese") << QStringLiteral("蜜蜂为我们的食物授粉");
        QTest::newRow("Korean") << QStringLiteral("꿀벌은 우리 음식을 지킵니다");
        QTest::newRow("Arabic") << QStringLiteral("النحل يلقح ثلث غذائنا");
        QTest::newRow("Hebrew") << QStringLiteral("דבורים מאביקות");
        QTest::newRow("Hindi") << QStringLiteral("मधुमक्खियाँ हमारे भोजन");
        QTest::newRow("Bengali") << QStringLiteral("মৌমাছি আমাদের খাদ্য");
        QTest::newRow("Tamil") << QStringLiteral("தேனீக்கள் நமது உணவு");
        QTest::newRow("Thai") << QStringLiteral("ผึ้งผสมเกสรอาหาร");
        QTest::newRow("Russian") << QStringLiteral("Пчёлы опыляют");
        QTest::newRow("Greek") << QStringLiteral("Οι μέλισσες");
        QTest::newRow("German") << QStringLiteral("Bienen schützen Größe");
    }
    void everyScriptHasItsLetters() {
        QFETCH(QString, text);
        QTextLayout layout(text, theme.font(48, QFont::DemiBold));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        // A text can be split into several runs, one for each face that fallback picked, so every
        // run is checked rather than the first.
        for (const QGlyphRun& run : runs) {
            const QString family = run.rawFont().familyName();
            QVERIFY2(!family.contains(QStringLiteral("Material"), Qt::CaseInsensitive),
                     qPrintable(family));
            // Glyph 0 is what a font gives for a character it does not have, usually drawn as a
            // box.
            for (const quint32 glyph : run.glyphIndexes())
                QVERIFY2(glyph != 0, qPrintable(family + QStringLiteral(": an empty box")));
        }
    }

    // The line opens with the right-to-left mark U+200F. By Unicode's rules the first strong
    // character sets the direction, so without the mark the Latin "AI" would make it a
    // left-to-right line. The word painted alone is the pattern with which both ends are compared.
    void aRightToLeftCaptionStartsAtTheRight() {
        // "AI" is the line's first word: read right to left, it is the rightmost.
        const QString line = QStringLiteral("\u200FAI يغير العالم");
        const QImage caption = captionImage(line);
        const QImage word = captionImage(QStringLiteral("AI"));
        const QRect all = inkColumns(caption);
        const QRect ai = inkColumns(word);
        // Keeps the two windows cut below from overlapping.
        QVERIFY(all.width() > 2 * ai.width());
        // Each end's own letters, cropped like the word alone.
        const QRect right = inkColumns(caption, all.right() - ai.width() + 1, all.right());
        // Both windows are as wide as the word. The ends are inclusive, hence the 1: from column
        // 100, a width of 50 ends at 149.
        const QRect left = inkColumns(caption, all.left(), all.left() + ai.width() - 1);
        const double atRight = meanDifference(caption, right, word, ai);
        const double atLeft = meanDifference(caption, left, word, ai);
        // A small difference on the right allows for edges that fall differently between pixels.
        // The left must differ more than twice as much, or the match would prove nothing.
        QVERIFY2(atRight < 8 && atLeft > 2 * atRight,
                 qPrintable(QStringLiteral("right %1, left %2").arg(atRight).arg(atLeft)));
    }

    void captionLinesAreCentred_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Latin") << QStringLiteral("Bees matter");
        QTest::newRow("Arabic") << QStringLiteral("\u200Fالنحل يلقح ثلث غذائنا");
        QTest::newRow("Japanese") << QStringLiteral("ミツバチは私たちの食べ物を守ります");
    }
    void captionLinesAreCentred() {
        QFETCH(QString, text);
        const QRect ink = inkColumns(captionImage(text));
        QVERIFY(!ink.isEmpty());
        // The frame's centre is at 960. The ink may miss it by less than 6 pixels, because the
        // space around the outer letters is not ink.
        QVERIFY2(std::abs(ink.center().x() - frame.center().x()) < 6,
                 qPrintable(QString::number(ink.center().x())));
        const CaptionPainter::Layout layout = CaptionPainter::layout(frame, text, theme);
        // The box must enclose the letters as painted, which ties the layout to the drawing.
        QVERIFY(layout.box.contains(QRectF(ink)));
    }
};

QTEST_MAIN(TestScriptDrawing)
#include "tst_script_drawing.moc"
