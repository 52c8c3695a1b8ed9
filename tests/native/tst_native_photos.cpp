// The native renderer with photo paths that are not photos, with the real ffmpeg: a FIFO
// blocked the process in open() (even SIGTERM could not end it) and /dev/zero filled the memory.
// Both leave the darkened card, and the render finishes.
#include "native/native_renderer.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace corvena;

class TestNativePhotos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void photosThatAreNotFilesLeaveTheCard() {
        test::IsolatedStores stores;
        const QString fifo = stores.env.root() + QStringLiteral("/photo.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        Json plan = Json::parse(R"([{"title": "Pipe", "headline": "", "seconds": 1},
                                    {"title": "Zero", "headline": "", "seconds": 1}])");
        plan[0]["imageUrl"] = fifo.toStdString();
        plan[1]["imageUrl"] = "/dev/zero";

        SystemCommandRunner runner;
        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        Http http;
        NativeRenderer native(runner, http);
        RenderClient client(runner, voice, PlatformProfile::host(), QStringList(), &native);
        QSignalSpy warnings(&client, &RenderClient::warning);
        const RenderResult result = test::waitFor(
            client.render(plan, QStringLiteral("native"), QString()), std::chrono::minutes(2));
        QVERIFY(QFileInfo(result.path).size() > 0);
        const QStringList expected{
            QStringLiteral("scene 1: the photo %1 could not be used: it is not a regular file")
                .arg(fifo),
            QStringLiteral(
                "scene 2: the photo /dev/zero could not be used: it is not a regular file")};
        QCOMPARE(result.warnings, expected);
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings[1].last().toString(), expected[1]);
    }
};

QTEST_MAIN(TestNativePhotos)
#include "tst_native_photos.moc"
