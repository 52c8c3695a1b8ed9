// The application's widgets against the real account server on loopback: a new user registers,
// reaches home, starts a project, opens settings, signs out and signs in again.
#include "accounts/auth_gate.h"
#include "app/app_services.h"
#include "app/root_state.h"
#include "app/shell_state.h"
#include "paint/app_theme.h"
#include "support/child_processes.h"
#include "support/isolated_environment.h"
#include "support/recording_desktop.h"
#include "support/settle.h"
#include "ui/accounts/account_card.h"
#include "ui/accounts/auth_screen.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"
#include "ui/app/shell_view.h"
#include "ui/home/home_screen.h"
#include "ui/settings/settings_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

// corvena-accountd with its database and outbox in the test's folder, on a port of its own.
class AccountServer {
public:
    // Blocks until the server has announced its port, has exited, or about ten seconds have passed
    // (100 waits of 100 ms). On failure url() stays empty, so the caller checks it before going
    // on.
    explicit AccountServer(const QString& folder) {
        // The announcement is looked for on standard error alone, so the two channels must not be
        // merged.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        test::endWithTest(m_process);
        // Cheap password hashing: the test measures nothing.
        m_process.start(QStringLiteral(CORVENA_ACCOUNTD),
                        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--database"), folder + QStringLiteral("/accounts.sqlite"),
                         QStringLiteral("--outbox"), folder + QStringLiteral("/outbox"),
                         QStringLiteral("--argon2-memory-kib"), QStringLiteral("64"),
                         QStringLiteral("--argon2-passes"), QStringLiteral("1")});
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray said;
        for (int i = 0; i < 100 && m_url.isEmpty(); ++i) {
            m_process.waitForReadyRead(100);
            // Output is collected over the rounds because the announcement may arrive in pieces.
            said += m_process.readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(said));
            if (match.hasMatch())
                m_url = QStringLiteral("http://127.0.0.1:") + match.captured(1);
            // Tested after the read, so the last words of a server that has exited are still in
            // the warning below.
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        if (m_url.isEmpty())
            qWarning("corvena-accountd did not start: %s", said.constData());
    }
    // Stops the server while m_process still exists; members are destroyed only after this body.
    ~AccountServer() { test::stopProcess(m_process, 5000); }
    const QString& url() const { return m_url; }

private:
    QProcess m_process;
    QString m_url;
};

} // namespace

class TstEndToEnd : public QObject {
    Q_OBJECT

private:
    // Searches the whole window by object name and returns null when nothing of type T matches.
    // type() and click() use the result unchecked, so the view that holds the control must already
    // be shown.
    template <typename T = QWidget> T* find(const char* name) const {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }
    QWidget* page() const {
        auto* shell = qobject_cast<ShellView*>(m_window->rootView().current());
        return shell ? shell->page() : nullptr;
    }
    // Looks at both levels: the sign-in screen is the root view's own, while home and settings are
    // pages inside the shell. Casting a null page gives null, so this is false rather than a crash
    // without a shell.
    template <typename View> bool showing() const {
        return qobject_cast<View*>(m_window->rootView().current()) || qobject_cast<View*>(page());
    }
    // Selecting everything first makes the typed text replace whatever the field held.
    void type(const char* name, const QString& text) {
        auto* input = find<QLineEdit>(name);
        input->setFocus();
        input->selectAll();
        QTest::keyClicks(input, text);
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }

    // Borrowed: it points at a window on the test's stack, and the helpers above work only while
    // it is set.
    MainWindow* m_window = nullptr;

private Q_SLOTS:
    void aNewUserGoesAllTheWayRound() {
        // The locals are destroyed in reverse order: window, root, services and then the server,
        // with the folder that holds its database going last.
        test::IsolatedEnvironment env;
        AccountServer server(env.root());
        QVERIFY(!server.url().isEmpty());
        // No model server answers: planning falls back to the sample plan.
        qputenv("OLLAMA_HOST", "127.0.0.1:9");
        // Both addresses lead to the loopback server, so neither names a host outside this
        // machine.
        BuildSettings settings{.accountUrl = server.url(), .updateUrl = server.url()};
        AppServices services(settings);
        services.start();
        test::RecordingDesktop desktop;
        RootState root(services);
        MainWindow window(root, ViewContext{AppTheme::dark(), desktop});
        m_window = &window;
        window.show();
        QVERIFY(test::settleUntil([&] { return showing<AuthScreen>(); }));

        const QString email = QStringLiteral("ada@example.com");
        const QString password = QStringLiteral("Analytical-Engine-1843");
        // Nothing waits between this click and typing the name, so the sign-up form must be in
        // place when the click returns.
        click("switchForm");
        type("name", QStringLiteral("Ada Lovelace"));
        type("email", email);
        type("password", password);
        click("submit");
        // Registration is a real round trip to another process, hence a longer limit than the
        // default.
        QVERIFY(test::settleUntil([&] { return showing<HomeScreen>(); }, 15s));
        QCOMPARE(find<QLabel>("title")->text(), QStringLiteral("Corvena Studio"));

        type("brief", QStringLiteral("how bees talk to each other"));
        click("create");
        QVERIFY(test::settleUntil([&] { return root.shell()->view() == AppView::studio; }, 15s));
        QCOMPARE(root.shell()->projectName(), QStringLiteral("how bees talk to each other"));
        // The studio's own way back belongs to its panels; the shell's is the same call.
        root.shell()->go(AppView::home);
        // No settling: go() must have changed the page by the time it returns. The same holds for
        // the settings click below.
        QVERIFY(showing<HomeScreen>());

        click("settings");
        QVERIFY(showing<SettingsScreen>());
        auto* card = page()->findChild<AccountCard*>();
        // Looked up inside the card because the object name "title" is used on the home page too.
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("title"))->text(),
                 QStringLiteral("Ada Lovelace"));
        // Only the start is compared, as the subtitle may go on after the address.
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("subtitle"))->text().startsWith(email));
        // The test never confirms the new address, so the card must still ask for it.
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("verifyBanner"))->isVisible());

        click("signOut");
        QVERIFY(test::settleUntil([&] { return showing<AuthScreen>(); }, 15s));

        // A new sign-in screen opens on its sign-in form, so switchForm is not clicked this time.
        type("email", email);
        type("password", password);
        click("submit");
        QVERIFY(test::settleUntil([&] { return showing<HomeScreen>(); }, 15s));
        // The account now comes from a second sign-in, which shows that the server stored the
        // registration.
        QCOMPARE(root.gate().account()->email, email);
        m_window = nullptr;
        // Takes back the setting made above, which belongs to the whole process and not to this
        // function.
        qunsetenv("OLLAMA_HOST");
    }
};

QTEST_MAIN(TstEndToEnd)
#include "tst_end_to_end.moc"
