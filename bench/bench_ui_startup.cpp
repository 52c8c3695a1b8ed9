// Cold start of the desktop application to its first painted home frame, and the resident memory
// of the idle home view. The parent starts this program again as a child for each run, so every
// figure includes starting a process, loading the libraries and the fonts. Run: ./dev bench
//
// The child signs in with a stored token against a local stand-in for the account server (in its
// own process, answering /auth/me), with no model server and no update host reachable: the home
// view a returning user sees when the local engine is off.
#include "accounts/session_store.h"
#include "app/app_services.h"
#include "app/root_state.h"
#include "paint/app_theme.h"
#include "support/isolated_environment.h"
#include "support/recording_desktop.h"
#include "support/test_http_server.h"
#include "ui/app/main_window.h"
#include "ui/home/home_screen.h"
#include "ui/theme/apply_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvena;

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Marks the end of the first paint pass that drew the home view.
class FirstHomeFrame : public QObject {
public:
    explicit FirstHomeFrame(std::function<void()> done)
        : m_done(std::move(done)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && qobject_cast<HomeScreen*>(watched)) {
            m_seen = true;
            // The rest of this paint pass (the view's children) runs before the queued call.
            QTimer::singleShot(0, m_done);
        }
        return false;
    }

private:
    std::function<void()> m_done;
    bool m_seen = false;
};

int child(int argc, char** argv) {
    test::IsolatedEnvironment env;
    QApplication application(argc, argv);
    applyTheme(application, AppTheme::dark());
    test::TestHttpServer accounts;
    accounts.answer("/auth/me",
                    test::TestHttpServer::json(
                        200, R"({"user":{"id":"u_1","email":"ada@example.com","name":"Ada"}})"));
    qputenv("OLLAMA_HOST", "127.0.0.1:9");
    QString base = accounts.baseUrl().toString();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    AppServices services(
        BuildSettings{.accountUrl = base,
                      .updateUrl = QStringLiteral("http:/") + QStringLiteral("/127.0.0.1:9")});
    SessionStore(services.preferences(), services.secrets()).saveToken(QStringLiteral("tok_1"));
    services.start();
    test::RecordingDesktop desktop;
    RootState root(services);
    FirstHomeFrame frame([] {
        std::printf("frame\n");
        std::fflush(stdout);
        // Idle: the probe and the update check have long ended by then.
        QTimer::singleShot(3000, [] {
            std::printf("rss %ld\n", residentKiB());
            std::fflush(stdout);
            QApplication::quit();
        });
    });
    application.installEventFilter(&frame);
    MainWindow window(root, ViewContext{AppTheme::dark(), desktop});
    window.show();
    return application.exec();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<double> frames;
    std::vector<double> resident;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child")});
        QByteArray out;
        double frameMs = -1;
        while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            if (frameMs < 0 && out.contains("frame\n"))
                frameMs = clock.nsecsElapsed() / 1e6;
            if (out.contains("rss "))
                break;
            if (clock.elapsed() > 20000)
                break;
        }
        process.waitForFinished(5000);
        const int at = out.indexOf("rss ");
        if (frameMs < 0 || at < 0) {
            std::fprintf(stderr, "run %d did not reach the home view: %s\n", i,
                         process.readAllStandardError().constData());
            return 1;
        }
        frames.push_back(frameMs);
        resident.push_back(out.mid(at + 4).trimmed().toDouble() / 1024.0);
    }
    std::printf("cold start to first painted home frame: median %.0f ms, best %.0f ms (%d runs)\n",
                median(frames), *std::min_element(frames.begin(), frames.end()), runs);
    std::printf("resident memory of the idle home view: median %.1f MB (%d runs)\n",
                median(resident), runs);
    return 0;
}
