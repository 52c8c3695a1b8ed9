// Every view of the application's real window, walked as a screen reader walks it: each control
// that takes the focus says what it is (a name) and how it is (a checked state for choices), and
// every row of choices is a named group with exactly one choice checked.
#include "models/sample_plan.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/home/project_row.h"
#include "ui/render/render_dialog.h"
#include "ui/studio/inspector.h"
#include "ui/studio/studio_view.h"
#include "ui/studio/timeline.h"
#include "ui/studio/top_bar.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// What a screen reader would stumble on under this interface, one line each.
void walk(QAccessibleInterface* node, QStringList& faults) {
    // Stops at a null or invalid interface, so the recursion below can hand over whatever child(i)
    // returns without checking it first.
    if (!node || !node->isValid())
        return;
    const QAccessible::State state = node->state();
    // Returning here drops the whole subtree, so nothing below an invisible node is checked. A
    // page has to be really on screen before it is walked, or its faults go unreported.
    if (state.invisible)
        return;
    const QAccessible::Role role = node->role();
    // An interface need not have a widget behind it: object() may be null or some other QObject.
    // The cast then gives null, the place is reported as "?", and the Tab stop check below is
    // skipped.
    QWidget* widget = qobject_cast<QWidget*>(node->object());
    const QString where = widget ? QStringLiteral("%1 \"%2\"")
                                       .arg(QString::fromLatin1(widget->metaObject()->className()),
                                            widget->objectName())
                                 : QStringLiteral("?");
    // Trimmed, so a name made of spaces counts as no name. Controls that cannot take the focus are
    // not held to this.
    if (state.focusable && node->text(QAccessible::Name).trimmed().isEmpty())
        faults << QStringLiteral("no name: role %1, %2").arg(int(role)).arg(where);
    // A Tab stop a reader can only call "filler" gives no hint of what keys do there; a
    // scrolled pane is one ("Conversation with the agent").
    const bool tabStop = widget && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    if (tabStop && (role == QAccessible::Client || role == QAccessible::NoRole) &&
        !qobject_cast<QAbstractScrollArea*>(widget))
        faults << QStringLiteral("a Tab stop with no role: %1").arg(where);
    // The role tells a reader to expect a checked or unchecked state; without checkable there is
    // none to announce.
    if ((role == QAccessible::RadioButton || role == QAccessible::CheckBox) && !state.checkable)
        faults << QStringLiteral("a choice with no checked state: %1").arg(where);
    // Only direct children that are visible radio buttons are counted, so buttons inside a nested
    // container do not belong to this group. With three visible choices and two of them checked,
    // the fault reads "2 of 3 choices checked in …".
    if (role == QAccessible::Grouping) {
        int choices = 0;
        int checked = 0;
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (child && child->role() == QAccessible::RadioButton && !child->state().invisible) {
                ++choices;
                checked += child->state().checked ? 1 : 0;
            }
        }
        if (node->text(QAccessible::Name).isEmpty())
            faults << QStringLiteral("a group with no name: %1").arg(where);
        // A group without radio buttons needs a name but no checked choice, hence the test for
        // choices > 0.
        if (choices > 0 && checked != 1)
            faults << QStringLiteral("%1 of %2 choices checked in %3")
                          .arg(checked)
                          .arg(choices)
                          .arg(where);
    }
    // Children are walked for every role, groups included, so each radio button counted above
    // still gets its own name and state checks.
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), faults);
}

// Handles pending events first, so queued layout and show work is done before the states are read.
// An empty result means no fault; otherwise all faults come back together, one a line, for the
// failure message.
QString faultsOf(QWidget* root) {
    QApplication::processEvents();
    QStringList faults;
    walk(QAccessible::queryAccessibleInterface(root), faults);
    return faults.join(QLatin1Char('\n'));
}

} // namespace

// Each test builds a fresh world through open(), brings one view on screen, waits until a sign of
// that view appears, and then requires faultsOf() to return an empty string.
class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiWorld> m_world;
    // Built on the world's services, and the window is built on it in turn. Declared in this
    // order, the members are destroyed window first and world last.
    std::unique_ptr<RootState> m_root;
    std::unique_ptr<MainWindow> m_window;

    // Null while the root view shows something other than the shell, as before sign-in ends, so
    // waiting predicates test it before using it.
    QWidget* page() const {
        auto* shell = qobject_cast<ShellView*>(m_window->rootView().current());
        return shell ? shell->page() : nullptr;
    }

    // The old window and root go before m_world is replaced, because they refer to the old world's
    // services. A failing QVERIFY in here returns from open() only; the calling test goes on to
    // its next line.
    void open(bool signedIn) {
        m_window.reset();
        m_root.reset();
        m_world = std::make_unique<test::UiWorld>();
        // Token and answers are put in place before RootState is made, since its construction
        // already starts the check of the stored token.
        if (signedIn) {
            m_world->storeToken();
            m_world->answerSignedIn(test::UiWorld::account());
        }
        m_root = std::make_unique<RootState>(*m_world->services);
        m_window = std::make_unique<MainWindow>(*m_root, m_world->context());
        m_window->resize(1280, 820);
        m_window->show();
        // Widgets of a window not yet shown count as invisible, and walk() would pass over them.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        if (signedIn)
            QVERIFY(test::settleUntil([&] { return page() != nullptr; }));
    }

    // Starts from a signed-in window and returns null if no studio appears within ten seconds, so
    // callers verify the pointer before using it. The view belongs to the page and lasts only as
    // long as that page.
    StudioView* openStudio() {
        open(true);
        m_root->shell()->startProject(samplePlan(), QStringLiteral("Energy in numbers"));
        if (!test::settleUntil([&] { return page() && page()->findChild<StudioView*>(); }, 10s))
            return nullptr;
        return page()->findChild<StudioView*>();
    }

private Q_SLOTS:
    // Qt Test runs this after each test function, failed ones included. Users are destroyed before
    // what they use: window, root, world.
    void cleanup() {
        m_window.reset();
        m_root.reset();
        m_world.reset();
    }

    void signInAndSignUp() {
        open(false);
        // Not being the shell is not enough, since the loading view is not the shell either; the
        // form's switch button marks the sign-in view as ready.
        QVERIFY(test::settleUntil([&] {
            QWidget* shown = m_window->rootView().current();
            return shown && !qobject_cast<ShellView*>(shown) && shown->isVisible() &&
                   m_window->findChild<QPushButton*>(QStringLiteral("switchForm"));
        }));
        QString faults = faultsOf(m_window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        m_window->findChild<QPushButton*>(QStringLiteral("switchForm"))->click();
        // The name field becoming visible marks the change to the sign-up form, which is then
        // walked as a second view.
        QVERIFY(test::settleUntil([&] {
            auto* name = m_window->findChild<QWidget*>(QStringLiteral("name"));
            return name && name->isVisible();
        }));
        faults = faultsOf(m_window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    void homeAndSettings() {
        // With a project, so its row is walked too.
        QVERIFY(openStudio());
        m_root->shell()->go(AppView::home);
        // The row can arrive later than the page that holds it, so the wait is for the row itself.
        QVERIFY(test::settleUntil([&] { return page() && page()->findChild<ProjectRow*>(); }));
        QString faults = faultsOf(m_window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        m_root->shell()->go(AppView::settings);
        // Matched by its qualified class name through the meta-object, which needs no header for
        // the screen.
        QVERIFY(test::settleUntil(
            [&] { return page() && page()->inherits("corvena::SettingsScreen"); }));
        faults = faultsOf(m_window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    void studioWithAChartScene() {
        StudioView* view = openStudio();
        QVERIFY(view);
        // The second scene is a chart: its points are fields too.
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        // The chart editor exists once the inspector has followed the key to the chart scene;
        // walking earlier would miss its fields.
        QVERIFY(test::settleUntil([&] { return view->inspector()->chartEditor() != nullptr; }));
        // The reader hears where ← and → went.
        const QString timeline = view->findChild<Timeline*>()->accessibleName();
        // One step right from the opening scene must give "scene 3 of 5", then a description that
        // does not start with a blank, then a length with one decimal, such as "6.0 s".
        QVERIFY2(QRegularExpression(QStringLiteral("^Timeline: scene 3 of 5, \\S.*, \\d+\\.\\d s$"))
                     .match(timeline)
                     .hasMatch(),
                 qPrintable(timeline));
        const QString faults = faultsOf(m_window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    void renderDialog() {
        StudioView* view = openStudio();
        QVERIFY(view);
        // The test relies on click() returning while the dialog is open; a dialog that blocked in
        // exec() would never let the wait below start.
        view->topBar()->findChild<QPushButton*>(QStringLiteral("renderButton"))->click();
        RenderDialog* dialog = nullptr;
        QVERIFY(test::settleUntil([&] {
            dialog = m_window->findChild<RenderDialog*>();
            return dialog && dialog->isVisible();
        }));
        // The walk starts at the dialog, so faults in the window behind it are not reported here.
        const QString faults = faultsOf(dialog);
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
        // Closed before cleanup() destroys the window that owns it.
        dialog->reject();
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
