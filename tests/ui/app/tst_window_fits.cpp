// Every view fits a small screen: on a 1920 x 1200 screen at 200 % (960 x 600 logical pixels)
// the window's minimum follows the screen's room, and there and with a panel's and a frame's
// less every control lies inside the window.
#include "models/sample_plan.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/studio/inspector.h"
#include "ui/studio/studio_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// The visible controls a user reaches that do not lie wholly inside the window.
QStringList outside(QWidget* window) {
    QStringList found;
    // Starts at 0,0 in the window's own coordinates, the same system mapTo yields below, so the
    // two rectangles can be compared directly.
    const QRect inside = window->rect();
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // isVisible is also false for a child of a hidden parent, which leaves out pages not on
        // show. Testing the TabFocus bit accepts StrongFocus and WheelFocus too, since both
        // include it.
        if (!control->isVisible() || !(control->focusPolicy() & Qt::TabFocus))
            continue;
        // Inside a scroll area a control is reached by scrolling; the area itself must fit.
        bool scrolled = false;
        // The walk starts at the parent, so a scroll area does not count as lying inside itself
        // and is still measured.
        for (QWidget* up = control->parentWidget(); up && up != window; up = up->parentWidget())
            scrolled = scrolled || up->inherits("QAbstractScrollArea");
        if (scrolled)
            continue;
        // Both edges count as inside: in a 960 wide window a control at x 900 passes with width
        // 60, whose last column is 959, and fails with 61.
        const QRect at(control->mapTo(window, QPoint(0, 0)), control->size());
        if (!inside.contains(at))
            found << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                         .arg(QString::fromLatin1(control->metaObject()->className()),
                              control->objectName())
                         .arg(at.x())
                         .arg(at.y())
                         .arg(at.width())
                         .arg(at.height());
    }
    return found;
}

} // namespace

class TestWindowFits : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiWorld> m_world;
    // Built from the world's services, and the window in turn from this, so cleanup takes them
    // down in the opposite order.
    std::unique_ptr<RootState> m_root;
    std::unique_ptr<MainWindow> m_window;

    // Null until the shell is the root's current view, which lets the waits below poll it during
    // sign-in and page changes.
    QWidget* page() const {
        auto* shell = qobject_cast<ShellView*>(m_window->rootView().current());
        return shell ? shell->page() : nullptr;
    }

private Q_SLOTS:
    void everyViewFitsTheSmallestRoom_data() {
        QTest::addColumn<QSize>("room");
        QTest::newRow("the whole screen") << QSize(960, 600);
        QTest::newRow("less a panel and a frame") << QSize(960, 540);
    }
    void everyViewFitsTheSmallestRoom() {
        QFETCH(QSize, room);
        // Proves that the screen set up in main took effect; otherwise the sizes below would be
        // measured on some other screen.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(960, 600));
        m_world = std::make_unique<test::UiWorld>();
        // Token and account answer are in place before RootState is built, so its sign-in can find
        // them.
        m_world->storeToken();
        m_world->answerSignedIn(test::UiWorld::account());
        m_root = std::make_unique<RootState>(*m_world->services);
        m_window = std::make_unique<MainWindow>(*m_root, m_world->context());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The window and its frame fit the screen; at the design minimum they would not.
        QVERIFY(QRect(0, 0, 960, 600).contains(QRect(QPoint(), m_window->frameGeometry().size())));
        // With the check above, this leaves a minimum height of 561 to 600: lowered for the
        // screen, but by no more than needed.
        QVERIFY(m_window->minimumSize().height() > 560);
        QCOMPARE(m_window->size(), m_window->minimumSize());
        // The minimum has to drop first, because Qt holds a resize to it: asking for 540 would
        // otherwise leave the window above 560.
        m_window->setMinimumSize(room); // as a smaller room would have it
        m_window->resize(room);
        QVERIFY(test::settleUntil([&] { return page() != nullptr; }));

        // Lets pending layout work run, then checks two things: a page that needs more room would
        // push the window past the asked size, and a squeezed one would leave controls outside.
        // The size hint only feeds the message.
        const auto fits = [&](const char* view) {
            QApplication::processEvents();
            const QSize needed = m_window->minimumSizeHint();
            const QStringList off = outside(m_window.get());
            QVERIFY2(m_window->size() == room && off.isEmpty(),
                     qPrintable(QStringLiteral("%1 at %2x%3 (needs %4x%5): %6")
                                    .arg(QLatin1String(view))
                                    .arg(m_window->width())
                                    .arg(m_window->height())
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(off.join(QStringLiteral("; ")))));
        };
        fits("home");
        m_root->shell()->go(AppView::settings);
        QVERIFY(test::settleUntil(
            [&] { return page() && page()->inherits("corvena::SettingsScreen"); }));
        fits("settings");
        m_root->shell()->startProject(samplePlan(), QStringLiteral("Energy in numbers"));
        QVERIFY(test::settleUntil([&] { return page() && page()->findChild<StudioView*>(); }, 10s));
        fits("studio");
        QTest::keyClick(m_window.get(), Qt::Key_Right); // a chart scene
        fits("studio with a chart");
        QVERIFY(page()->findChild<StudioView*>()->inspector()->gate()->compact());
    }

    // Qt Test runs this after each data row, failed ones included, so the next row starts with a
    // new world.
    void cleanup() {
        m_window.reset();
        m_root.reset();
        m_world.reset();
    }
};

// Written out instead of QTEST_MAIN because the platform is chosen when QApplication is
// constructed, so the variable must be set before that. The folder lives until the tests end.
int main(int argc, char** argv) {
    // The offscreen platform's screen, as a 1920 x 1200 display at 200 %.
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("screen.json")));
    if (!folder.isValid() || !config.open(QIODevice::WriteOnly))
        return 1;
    // Qt takes 96 dpi as a scale of 1, so 192 gives 2 and 1920 x 1200 becomes 960 x 600.
    config.write(R"({"screens": [{"name": "HiDPI", "x": 0, "y": 0, "width": 1920,
                                  "height": 1200, "logicalDpi": 192, "dpr": 1}]})");
    // Closing flushes the text to disk before the platform plugin reads it.
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication application(argc, argv);
    TestWindowFits test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_fits.moc"
