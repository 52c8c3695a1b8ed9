/*
 * Checks the account card in settings by driving a complete main window with mouse and key events
 * against a canned HTTP server on loopback. Each test builds its own signed-in window, sets the
 * server's answer for one endpoint where it needs one, and only then clicks, because the click is
 * what sends the request. Texts and states that exist just while a request is in flight are
 * checked straight after the click, which is why some answers are delayed. Final states are
 * awaited with settleUntil, and the server's record of requests then shows whether anything was
 * sent at all.
 */
#include "accounts/auth_gate.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/accounts/account_card.h"
#include "ui/accounts/auth_screen.h"
#include "ui/accounts/change_password_dialog.h"
#include "ui/accounts/delete_account_dialog.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/widgets/toggle_switch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// The settings view of a signed-in account, as the gate and the shell build it.
struct SignedInSettings {
    // Declared first so that it is destroyed last: root is built from its services and window from
    // its context.
    test::UiWorld world;
    std::unique_ptr<RootState> root;
    std::unique_ptr<MainWindow> window;

    explicit SignedInSettings(const Account& account) {
        // The token and the server's answers must be in place before the root starts looking for a
        // session. With them the gate arrives at the shell instead of the sign-in view, and the
        // wait below ends once that shell exists.
        world.storeToken();
        world.answerSignedIn(account);
        root = std::make_unique<RootState>(*world.services);
        window = std::make_unique<MainWindow>(*root, world.context());
        window->show();
        test::settleUntil([this] { return root->shell() != nullptr; });
        root->shell()->go(AppView::settings);
    }
    // The window was built on *root, so it has to go first; the world follows as a member once
    // this body is done.
    ~SignedInSettings() {
        window.reset();
        root.reset();
    }
    // Searches the whole tree below the window and gives null when no child has both the name and
    // the type T. Callers use the result unchecked, so the name must exist in the settings view.
    template <typename T = QWidget> T* get(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // Looks inside the card rather than the whole window, since object names are not unique: the
    // delete dialog has a "title" label as well.
    QString text(const char* name) const {
        return window->findChild<AccountCard*>()
            ->findChild<QLabel*>(QString::fromLatin1(name))
            ->text();
    }
    // Press and release are delivered before this returns, so a test can check the in-flight state
    // on the next line.
    void click(const char* name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
    // Counts by path alone, whatever the method or the status answered, so refused requests are
    // included.
    int requestsTo(const QByteArray& path) const {
        int count = 0;
        for (const auto& request : world.server.requests())
            count += request.path() == path ? 1 : 0;
        return count;
    }
    bool signedOut() const {
        return qobject_cast<AuthScreen*>(window->rootView().current()) != nullptr;
    }
};

// Overwrites both fields of the world's standard account. nullopt means the account has no such
// value, which the card treats differently from an empty string in the case of the country.
Account accountWith(std::optional<QString> name, std::optional<QString> country,
                    bool verified = true) {
    Account account = test::UiWorld::account(verified);
    account.name = std::move(name);
    account.country = std::move(country);
    return account;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. Rows share nothing
// but the static button in deleteAsksFirst, which is set anew for each row.
class TstAccountCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titleAndSubtitle_data() {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("country");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const QString email = QStringLiteral("ada@example.com");
        QTest::newRow("name and country") << std::optional<QString>(QStringLiteral("Ada"))
                                          << std::optional<QString>(QStringLiteral("GB")) << "Ada"
                                          << email + QStringLiteral(" · GB");
        // An empty name counts as no name, so the title falls back to the e-mail address. The
        // absent country leaves the subtitle without a separator.
        QTest::newRow("empty name")
            << std::optional<QString>(QString()) << std::optional<QString>() << email << email;
        QTest::newRow("empty country")
            << std::optional<QString>() << std::optional<QString>(QString()) << email
            << email + QStringLiteral(" · ");
    }
    void titleAndSubtitle() {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, country);
        SignedInSettings s(accountWith(name, country));
        QTEST(s.text("title"), "title");
        QTEST(s.text("subtitle"), "subtitle");
    }

    void verifiedAccountShowsNoBanner() {
        SignedInSettings s(test::UiWorld::account(true));
        QVERIFY(!s.get("verifyBanner")->isVisible());
    }

    void resendReportsInTheBanner_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("sent") << 200 << "Verification email sent.";
        QTest::newRow("refused") << 429 << "Could not send — try later.";
    }
    void resendReportsInTheBanner() {
        QFETCH(int, status);
        SignedInSettings s(test::UiWorld::account(false));
        QVERIFY(s.get("verifyBanner")->isVisible());
        QCOMPARE(s.text("verifyText"), QStringLiteral("Your email isn't verified yet."));
        // Both rows send the same error body, so the 429 row also shows that the banner uses its
        // own wording and not the server's "slow down". The 100 ms delay keeps the request open
        // while "Sending…" is checked.
        s.world.server.answer(
            "/auth/verify/resend",
            {.status = status, .body = R"({"error":"slow down"})", .delay = 100ms});
        s.click("resend");
        QCOMPARE(s.text("verifyText"), QStringLiteral("Sending…"));
        // Unlike the consent switch, the button is not disabled during its request.
        QVERIFY(s.get("resend")->isEnabled());
        QFETCH(QString, message);
        QVERIFY(test::settleUntil([&] { return s.text("verifyText") == message; }));
    }

    void consentSwitchSavesAndRevertsOnFailure_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("after");
        QTest::newRow("saved") << 200 << true;
        QTest::newRow("refused") << 500 << false;
    }
    void consentSwitchSavesAndRevertsOnFailure() {
        QFETCH(int, status);
        QFETCH(bool, after);
        Account account = test::UiWorld::account();
        SignedInSettings s(account);
        account.marketingConsent = true;
        // The body reports consent as true in both rows, so in the 500 row the status alone must
        // make the switch go back. The 150 ms delay leaves room for the second click while the
        // first save is pending.
        s.world.server.answer(
            "/auth/profile",
            {.status = status,
             .body = R"({"user":{"id":"u_1","email":"ada@example.com","marketing_consent":true}})",
             .delay = 150ms});
        auto* consent = s.get<ToggleSwitch>("consent");
        QVERIFY(!consent->isChecked());
        QTest::mouseClick(consent, Qt::LeftButton);
        // The switch turns at once, before the server has answered, and is locked until the save
        // ends.
        QVERIFY(consent->isChecked());
        QVERIFY(!consent->isEnabled());
        // A second turn while the first is saved is ignored.
        QTest::mouseClick(consent, Qt::LeftButton);
        // Being enabled again marks the end of the save, whether it worked or not, so the final
        // position can be read from here on: 200 keeps it on, 500 puts it back to off.
        QVERIFY(test::settleUntil([&] { return consent->isEnabled(); }));
        QCOMPARE(consent->isChecked(), after);
        // One request for two clicks: the click on the locked switch sent nothing.
        QCOMPARE(s.requestsTo("/auth/profile"), 1);
        // A successful save must also reach the shell's session, not just the switch on screen.
        if (status == 200)
            QCOMPARE(s.root->shell()->session().account.marketingConsent, true);
    }

    void deleteAsksFirst_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("cancel") << QByteArray("cancel") << false;
        QTest::newRow("delete") << QByteArray("delete") << true;
    }
    void deleteAsksFirst() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, deleted);
        SignedInSettings s(test::UiWorld::account());
        s.world.server.answer("/auth/delete", test::TestHttpServer::json(200, "{}"));
        // Static so that the lambda below can read it without a capture. It holds the object name
        // of the dialog button to press, "cancel" or "delete".
        static QByteArray button;
        button = answer;
        // Queued before the click because the dialog may run its own event loop inside it, and
        // code after the click would then come too late to answer. The callback runs in whichever
        // event loop turns first.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<DeleteAccountDialog*>(QApplication::activeModalWidget());
            // A failed check in here leaves just the lambda; the failure is recorded, but the test
            // function itself carries on.
            QVERIFY(dialog);
            QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(),
                     QStringLiteral("Delete account?"));
            QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("text"))->text(),
                     QStringLiteral("This permanently removes your account and data. This "
                                    "cannot be undone."));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)),
                              Qt::LeftButton);
        });
        s.click("deleteAccount");
        if (deleted) {
            QVERIFY(test::settleUntil([&] { return s.signedOut(); }));
            QVERIFY(!s.world.storedToken());
        } else {
            // Cancelling produces nothing to wait for, so a fixed pause gives an unwanted request
            // time to arrive before zero is asserted.
            QTest::qWait(100);
            QCOMPARE(s.requestsTo("/auth/delete"), 0);
            QVERIFY(!s.signedOut());
        }
    }

    void changePasswordDialog_data() {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty: the dialog closes
        QTest::addColumn<int>("requests");
        // Seven characters are one short of the minimum. The dialog must say so itself: the server
        // would have answered 200, and the request count stays 0.
        QTest::newRow("7 characters")
            << "1234567" << 200 << "New password must be at least 8 characters." << 0;
        // Blanks count as characters here. If the password were trimmed first, its length would be
        // 0 and the row would end like the one above instead of sending one request.
        QTest::newRow("8 blanks sent") << "        " << 200 << "" << 1;
        // Long enough to be sent, so the message shown is the one from the server's body.
        QTest::newRow("refused") << "longenough" << 400 << "Current password is wrong." << 1;
    }
    void changePasswordDialog() {
        QFETCH(QString, replacement);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(int, requests);
        SignedInSettings s(test::UiWorld::account());
        s.world.server.answer(
            "/auth/password",
            test::TestHttpServer::json(status, status == 200
                                                   ? QByteArray("{}")
                                                   : R"({"error":"Current password is wrong."})"));
        s.click("changePassword");
        // This dialog opens without blocking the click, so it can be looked up right away, with no
        // timer as in deleteAsksFirst.
        auto* dialog = qobject_cast<ChangePasswordDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // Closing may delete the dialog, which would leave the raw pointer dangling. The QPointer
        // turns null in that case, so the waits below accept either a deleted or a hidden dialog.
        QPointer<ChangePasswordDialog> alive(dialog);
        auto* current = dialog->findChild<QLineEdit*>(QStringLiteral("current"));
        auto* next = dialog->findChild<QLineEdit*>(QStringLiteral("replacement"));
        QCOMPARE(current->placeholderText(),
                 QStringLiteral("Current password (leave blank if none)"));
        QCOMPARE(next->placeholderText(), QStringLiteral("New password (min 8 chars)"));
        QCOMPARE(next->echoMode(), QLineEdit::Password);
        QTest::keyClicks(next, replacement);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("update")),
                          Qt::LeftButton);
        if (error.isEmpty()) {
            QVERIFY(test::settleUntil([&] { return alive.isNull() || !alive->isVisible(); }));
        } else {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("error"));
            QVERIFY(test::settleUntil([&] { return label->text() == error; }));
            // An error keeps the dialog open with the typed password intact, so the user can
            // correct it and try again.
            QVERIFY(dialog->isVisible());
            QCOMPARE(next->text(), replacement);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancel")),
                              Qt::LeftButton);
            QVERIFY(test::settleUntil([&] { return alive.isNull() || !alive->isVisible(); }));
        }
        QCOMPARE(s.requestsTo("/auth/password"), requests);
    }
};

// Generates main() with a QApplication. The moc output is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TstAccountCard)
#include "tst_account_card.moc"
