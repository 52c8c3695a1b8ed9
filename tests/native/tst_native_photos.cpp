// The native renderer with photo paths that are not photos, with the real ffmpeg: a FIFO
// blocked the process in open() (even SIGTERM could not end it) and /dev/zero filled the memory.
// Both leave the darkened card, and the render finishes.
#include "native/native_renderer.h"
#include "platform/http.h"
#include "render/render_client.h"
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
        QSignalSpy progress(&client, &RenderClient::progress);
        const RenderResult result =
            test::waitFor(client.render(plan, QStringLiteral("native"), QString()),
                          std::chrono::minutes(2));
        QVERIFY(QFileInfo(result.path).size() > 0);
        QStringList unloaded;
        for (const QList<QVariant>& signal : progress) {
            const QString message = signal.last().toString();
            if (message.contains(QStringLiteral("could not be loaded")))
                unloaded << message;
        }
        QCOMPARE(unloaded,
                 (QStringList{QStringLiteral("The photo %1 could not be loaded").arg(fifo),
                              QStringLiteral("The photo /dev/zero could not be loaded")}));
    }
};

QTEST_MAIN(TestNativePhotos)
#include "tst_native_photos.moc"
