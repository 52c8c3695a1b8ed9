// A render's own folder and the sweep of folders whose owner died.
#include "render/work_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace corvena;

class TestWorkFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFolderGoesWithItsOwner() {
        QTemporaryDir parent;
        QString path;
        {
            std::optional<WorkFolder> folder = WorkFolder::make(parent.path(), "native");
            QVERIFY(folder);
            path = folder->path();
            QVERIFY(path.startsWith(parent.path() + QStringLiteral("/native-")));
            QFile file(path + QStringLiteral("/narr_0.wav"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A live owner's folder is never swept, also by its own process.
            QCOMPARE(WorkFolder::sweepStale(parent.path(), "native"), 0);
            QVERIFY(QFileInfo::exists(file.fileName()));
            const WorkFolder moved = std::move(*folder);
            QCOMPARE(moved.path(), path);
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    void onlyFoldersWithoutALiveOwnerAreSwept() {
        QTemporaryDir parent;
        // What a killed render leaves: its owner file, no longer locked by anyone.
        const QString dead = parent.filePath(QStringLiteral("native-dead01"));
        QVERIFY(QDir().mkpath(dead));
        QFile owner(dead + QLatin1Char('/') + WorkFolder::ownerFileName());
        QVERIFY(owner.open(QIODevice::WriteOnly));
        owner.close();
        QFile(dead + QStringLiteral("/narr_0.wav")).open(QIODevice::WriteOnly);
        // A folder without an owner file: being made now, or an older version's.
        const QString young = parent.filePath(QStringLiteral("native-young1"));
        const QString old = parent.filePath(QStringLiteral("native-old001"));
        QVERIFY(QDir().mkpath(young));
        QVERIFY(QDir().mkpath(old));
        const utimbuf longAgo{::time(nullptr) - 2 * 3600, ::time(nullptr) - 2 * 3600};
        QCOMPARE(::utime(QFile::encodeName(old).constData(), &longAgo), 0);
        // Other folders are not the sweep's.
        const QString other = parent.filePath(QStringLiteral("render"));
        QVERIFY(QDir().mkpath(other));
        std::optional<WorkFolder> live = WorkFolder::make(parent.path(), "native");
        QVERIFY(live);

        QCOMPARE(WorkFolder::sweepStale(parent.path(), "native"), 2);
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(young));
        QVERIFY(QFileInfo::exists(other));
        QVERIFY(QFileInfo::exists(live->path()));
    }
};

QTEST_GUILESS_MAIN(TestWorkFolder)
#include "tst_work_folder.moc"
