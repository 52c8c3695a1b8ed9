/*
 * Drives the account forms through a real main window, finding controls by object name and sending
 * them mouse and key events. Each test builds its own SignInWindow, scripts the server or desktop
 * in its world, acts, and then lets events run until the screen reacts. Results are read from both
 * ends: what the widgets show, and the JSON body the server recorded. Answers have to be set
 * before the click that triggers the request.
 */
#include "accounts/auth_gate.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/accounts/auth_screen.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/widgets/toast.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// The sign-in view as the gate shows it to a signed-out user.
struct SignInWindow {
    // Declaration order matters: root is built from the world's services and window from both, and
    // they are destroyed the other way round.
    test::UiWorld world;
    RootState root{*world.services};
    MainWindow window{root, world.context()};

    // Gives the gate time to put up the sign-in view, so that tests can use the controls at once.
    SignInWindow() {
        window.show();
        test::settleUntil([this] { return screen() != nullptr; });
    }
    // Null whenever the root view shows something else, which is how a test sees that sign-in has
    // finished.
    AuthScreen* screen() const { return qobject_cast<AuthScreen*>(window.rootView().current()); }
    template <typename T = QWidget> T* get(const char* name) const {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    // Everything present is selected first, so the keys replace the old text instead of adding to
    // it.
    void type(const char* name, const QString& text) {
        auto* input = get<QLineEdit>(name);
        input->setFocus();
        input->selectAll();
        QTest::keyClicks(input, text);
    }
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    // A hidden label counts as no error, so leftover text in it is not mistaken for a message, and
    // tests can wait for this to become non-empty.
    QString error() const {
        auto* label = get<QLabel>("error");
        return label->isVisible() ? label->text() : QString();
    }
    // Searches from the newest request back. With no request for the path the result is a null
    // JSON value, on which value() throws, so the test fails there.
    nlohmann::json lastBody(const QByteArray& path) const {
        for (auto it = world.server.requests().rbegin(); it != world.server.requests().rend();
             ++it) {
            if (it->path() == path)
                return nlohmann::json::parse(it->body.toStdString());
        }
        return {};
    }
};

} // namespace

class TstAuthScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slot of the same name without _data once per row, here once for each form.
    void formsShowTheirControlsAndTexts_data() {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("link");
        QTest::newRow("sign in") << false << "Welcome back"
                                 << "Sign in"
                                 << "New here? Create an account";
        QTest::newRow("create") << true << "Create your account"
                                << "Create account"
                                << "Already have an account? Sign in";
    }
    void formsShowTheirControlsAndTexts() {
        QFETCH(bool, registering);
        SignInWindow s;
        // The window opens on the sign-in form, so only the registering row has to switch.
        if (registering)
            s.click("switchForm");
        QFETCH(QString, heading);
        QFETCH(QString, button);
        QFETCH(QString, link);
        QCOMPARE(s.get<QLabel>("heading")->text(), heading);
        QCOMPARE(s.get<QPushButton>("submit")->text(), button);
        QCOMPARE(s.get<QPushButton>("switchForm")->text(), link);
        QCOMPARE(s.get<QLineEdit>("email")->placeholderText(), QStringLiteral("Email"));
        QCOMPARE(s.get<QLineEdit>("password")->placeholderText(), QStringLiteral("Password"));
        QCOMPARE(s.get<QLineEdit>("password")->echoMode(), QLineEdit::Password);
        // The fields for registering and the "forgot" link are never shown together: each follows
        // the flag or its opposite.
        QCOMPARE(s.get("name")->isVisible(), registering);
        QCOMPARE(s.get("useCase")->isVisible(), registering);
        QCOMPARE(s.get("source")->isVisible(), registering);
        QCOMPARE(s.get("consentRow")->isVisible(), registering);
        QCOMPARE(s.get("forgot")->isVisible(), !registering);
        if (registering) {
            auto* source = s.get<QComboBox>("source");
            QCOMPARE(source->placeholderText(),
                     QStringLiteral("How did you hear about us? (optional)"));
            // The placeholder is not an item, so the count covers only the real choices.
            QCOMPARE(source->count(), 5);
            QCOMPARE(source->itemText(2), QStringLiteral("Friend or colleague"));
            QCOMPARE(s.get<QLineEdit>("useCase")->placeholderText(),
                     QStringLiteral("What do you want to make? (optional)"));
        }
        QVERIFY(s.get("github")->isVisible());
        QVERIFY(s.get("google")->isVisible());
        QVERIFY(!s.get("waiting")->isVisible());
    }

    // Switching keeps what was typed and clears the message.
    void switchingKeepsInputsAndClearsTheError() {
        SignInWindow s;
        // Three spaces count as no email, so "forgot" asks for one and leaves a message for the
        // switch to clear.
        s.type("email", QStringLiteral("   "));
        s.click("forgot");
        QCOMPARE(s.error(), QStringLiteral("Enter your email, then tap Forgot password."));
        s.type("email", QStringLiteral("ada@example.com"));
        s.click("switchForm");
        QCOMPARE(s.error(), QString());
        QCOMPARE(s.get<QLineEdit>("email")->text(), QStringLiteral("ada@example.com"));
    }

    // Return in the password field, refused: the focus is back in the password, all of it
    // chosen, so the next keys retype it (the busy form had dropped the focus).
    void aRefusedSignInByReturnFocusesThePassword() {
        SignInWindow s;
        s.window.activateWindow();
        // Keyboard focus belongs to the active window; without this wait focusWidget() below could
        // be null.
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.world.server.answer("/auth/login",
                              {.status = 401, .body = R"({"error":"Invalid email or password."})"});
        s.type("email", QStringLiteral("ada@example.com"));
        s.type("password", QStringLiteral("wrong"));
        QTest::keyClick(s.get("password"), Qt::Key_Return);
        // The form is disabled within the key press itself, before the answer has been handled.
        // That is what takes the focus away and makes restoring it necessary.
        QVERIFY(!s.get("password")->isEnabled());
        QVERIFY(test::settleUntil([&] { return !s.error().isEmpty(); }));
        QCOMPARE(QApplication::focusWidget(), s.get("password"));
        QCOMPARE(s.get<QLineEdit>("password")->selectedText(), QStringLiteral("wrong"));
    }

    void busySignInDisablesTheFormAndShowsTheServersRefusal() {
        SignInWindow s;
        // The 300 ms delay keeps the request pending while the disabled controls are checked.
        s.world.server.answer(
            "/auth/login",
            {.status = 401, .body = R"({"error":"Invalid email or password."})", .delay = 300ms});
        // Both inputs carry outer spaces: the body must hold the email trimmed and the password
        // exactly as typed, since spaces can be part of a password.
        s.type("email", QStringLiteral("  ada@example.com "));
        s.type("password", QStringLiteral(" pass word "));
        s.click("submit");
        for (const char* name :
             {"email", "password", "forgot", "submit", "switchForm", "github", "google"})
            QVERIFY2(!s.get(name)->isEnabled(), name);
        // The button loses its caption while busy and gets it back with the refusal.
        QCOMPARE(s.get<QPushButton>("submit")->text(), QString());
        QVERIFY(test::settleUntil([&] { return !s.error().isEmpty(); }));
        QCOMPARE(s.error(), QStringLiteral("Invalid email or password."));
        QVERIFY(s.get("submit")->isEnabled());
        QCOMPARE(s.get<QPushButton>("submit")->text(), QStringLiteral("Sign in"));
        const auto body = s.lastBody("/auth/login");
        QCOMPARE(QString::fromStdString(body.value("email", "")),
                 QStringLiteral("ada@example.com"));
        QCOMPARE(QString::fromStdString(body.value("password", "")), QStringLiteral(" pass word "));
    }

    // No password is typed, and the click still ends in the network message: the form does not
    // stop an empty password itself.
    void unreachableServerSaysSo() {
        SignInWindow s;
        s.world.server.close();
        s.type("email", QStringLiteral("ada@example.com"));
        s.click("submit");
        QVERIFY(test::settleUntil([&] { return !s.error().isEmpty(); }));
        QCOMPARE(s.error(), QStringLiteral("Could not reach the server. Check your network."));
    }

    void registrationSendsTheSourceOnlyWithConsentAndSignsIn() {
        SignInWindow s;
        s.world.answerSignedIn(test::UiWorld::account());
        s.click("switchForm");
        s.type("name", QStringLiteral(" Ada "));
        s.type("email", QStringLiteral("ada@example.com"));
        s.type("password", QStringLiteral("correct horse"));
        auto* source = s.get<QComboBox>("source");
        source->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user,
        // so the test emits it by hand.
        Q_EMIT source->activated(1);
        // The row toggles when pressed beside the box; the box itself sets its own value.
        QTest::mouseClick(s.get("consentRow"), Qt::LeftButton, {},
                          QPoint(s.get("consentRow")->width() - 4, 8));
        QVERIFY(s.get<QCheckBox>("consent")->isChecked());
        // Consent goes on through the row and off again through the box, so the form is sent with
        // a source chosen but no consent.
        QTest::mouseClick(s.get<QCheckBox>("consent"), Qt::LeftButton);
        QVERIFY(!s.get<QCheckBox>("consent")->isChecked());
        s.click("submit");
        QVERIFY(test::settleUntil([&] { return !s.screen(); }));
        const auto body = s.lastBody("/auth/register");
        QCOMPARE(QString::fromStdString(body.value("name", "")), QStringLiteral("Ada"));
        // The source must be left out altogether, not sent empty. The default of true on the next
        // check makes a missing consent field fail as well, so the refusal has to be sent
        // explicitly.
        QVERIFY(!body.contains("marketing_source"));
        QCOMPARE(body.value("marketing_consent", true), false);
        QVERIFY(qobject_cast<ShellView*>(s.window.rootView().current()));
        QCOMPARE(s.world.storedToken(), QStringLiteral("tok_1"));
    }

    // The notice speaks only of an email that "has an account", so it can appear even though the
    // request reached no server.
    void forgotShowsTheNoticeEvenWhenTheServerIsDown() {
        SignInWindow s;
        s.world.server.close();
        s.type("email", QStringLiteral("ada@example.com"));
        s.click("forgot");
        // The toast already exists while hidden, so it can be looked up first and then watched
        // until it shows.
        auto* toast = s.window.findChild<Toast*>();
        QVERIFY(test::settleUntil([&] { return toast->isVisible(); }, 12s));
        QCOMPARE(toast->text(),
                 QStringLiteral("If that email has an account, a reset link is on its way."));
    }

    void browserSignInWaitsAndCancels() {
        SignInWindow s;
        // The last answer for a path repeats, so each exchange gets 202 and the sign-in stays
        // pending until the test cancels it.
        s.world.server.answer("/auth/oauth/exchange", test::TestHttpServer::json(202, "{}"));
        s.click("github");
        QCOMPARE(s.world.desktop.urls.size(), 1);
        QVERIFY(s.world.desktop.urls.first().contains(QStringLiteral("/auth/oauth/github/start")));
        QVERIFY(s.get("waiting")->isVisible());
        // The waiting row takes the place of the provider buttons, and cancelling swaps them back.
        QVERIFY(!s.get("github")->isVisible());
        QCOMPARE(s.get("waiting")->findChildren<QLabel*>().first()->text(),
                 QStringLiteral("Waiting for the browser…"));
        // The e-mail form stays usable while waiting.
        QVERIFY(s.get("submit")->isEnabled());
        QVERIFY(s.get("email")->isEnabled());
        s.click("cancel");
        // Cancelling may need the event loop to take effect, so the buttons are waited for rather
        // than checked at once.
        QVERIFY(test::settleUntil([&] { return s.get("github")->isVisible(); }));
        QVERIFY(!s.get("waiting")->isVisible());
    }

    // With no browser to wait for, the screen must return to the provider buttons along with the
    // message, so the user can try again.
    void browserThatCannotStartSaysSo() {
        SignInWindow s;
        s.world.desktop.browserWorks = false;
        s.click("google");
        QVERIFY(test::settleUntil([&] { return !s.error().isEmpty(); }));
        QCOMPARE(s.error(), QStringLiteral("Could not open the browser."));
        QVERIFY(s.get("google")->isVisible());
    }
};

// Provides main() with a QApplication, which widgets need, and runs the private slots as tests.
// The include after it is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TstAuthScreen)
#include "tst_auth_screen.moc"
