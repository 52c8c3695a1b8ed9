// The readers of `corvena serve` that take outside input: Range headers and bearer tokens, and
// the token file's protection.
#include "api_token.h"
#include "byte_range.h"
#include "platform/errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvena;

class TestServeParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ranges_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        const int whole = int(RangeAnswer::Kind::Whole);
        const int part = int(RangeAnswer::Kind::Part);
        const int unsatisfiable = int(RangeAnswer::Kind::Unsatisfiable);
        // Against a file of 1,000 bytes.
        QTest::newRow("none") << QByteArray() << whole << 0ll << 0ll;
        QTest::newRow("first hundred") << QByteArray("bytes=0-99") << part << 0ll << 99ll;
        QTest::newRow("from 500") << QByteArray("bytes=500-") << part << 500ll << 999ll;
        QTest::newRow("last 10") << QByteArray("bytes=-10") << part << 990ll << 999ll;
        QTest::newRow("suffix past the start") << QByteArray("bytes=-5000") << part << 0ll << 999ll;
        QTest::newRow("end past the file")
            << QByteArray("bytes=900-5000") << part << 900ll << 999ll;
        QTest::newRow("start past the file")
            << QByteArray("bytes=1000-") << unsatisfiable << 0ll << 0ll;
        QTest::newRow("empty suffix") << QByteArray("bytes=-0") << unsatisfiable << 0ll << 0ll;
        QTest::newRow("several ranges") << QByteArray("bytes=0-1,5-6") << whole << 0ll << 0ll;
        QTest::newRow("another unit") << QByteArray("items=0-1") << whole << 0ll << 0ll;
        QTest::newRow("backwards") << QByteArray("bytes=9-1") << whole << 0ll << 0ll;
        QTest::newRow("a sign") << QByteArray("bytes=+1-5") << whole << 0ll << 0ll;
        QTest::newRow("overflowing")
            << QByteArray("bytes=99999999999999999999-") << whole << 0ll << 0ll;
        QTest::newRow("spaces") << QByteArray(" bytes= 10 - 19 ") << part << 10ll << 19ll;
    }
    void ranges() {
        QFETCH(QByteArray, header);
        QFETCH(int, kind);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        const RangeAnswer answer = RangeAnswer::of(header.toStdString(), 1000);
        QCOMPARE(int(answer.kind), kind);
        if (answer.kind == RangeAnswer::Kind::Part) {
            QCOMPARE(qint64(answer.range.first), first);
            QCOMPARE(qint64(answer.range.last), last);
        }
    }

    void theTokenFileIsPrivateAndKept() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Corvena/serve-token");
        const ApiToken made = ApiToken::readOrCreate(path);
        QCOMPARE(made.text().size(), 64);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(ApiToken::readOrCreate(path).text(), made.text());

        // Loosened by hand: tightened again, and said so.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QString warning;
        QCOMPARE(ApiToken::readOrCreate(path, &warning).text(), made.text());
        QVERIFY(warning.contains(QStringLiteral("mode 0600")));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void aLinkOrAnEmptyFileIsRefused() {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/elsewhere");
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray(64, 'a'));
        other.close();
        const QString link = dir.path() + QStringLiteral("/serve-token");
        QVERIFY(QFile::link(target, link));
        QVERIFY_THROWS_EXCEPTION(ServiceError, ApiToken::readOrCreate(link));

        const QString empty = dir.path() + QStringLiteral("/empty-token");
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY_THROWS_EXCEPTION(ServiceError, ApiToken::readOrCreate(empty));
    }

    void authorisation_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("authorised");
        QTest::newRow("the token") << QByteArray("Bearer TOKEN") << true;
        QTest::newRow("scheme in any case") << QByteArray("bearer TOKEN") << true;
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("scheme alone") << QByteArray("Bearer ") << false;
        // SHORT stands for the token without its last character.
        QTest::newRow("a prefix of it") << QByteArray("Bearer SHORT") << false;
        QTest::newRow("longer") << QByteArray("Bearer TOKENX") << false;
        QTest::newRow("without scheme") << QByteArray("TOKEN") << false;
        QTest::newRow("basic") << QByteArray("Basic TOKEN") << false;
    }
    void authorisation() {
        QFETCH(QByteArray, header);
        QFETCH(bool, authorised);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/serve-token");
        const ApiToken token = ApiToken::readOrCreate(path);
        const QByteArray text = token.text().toLatin1();
        const QByteArray given = header.contains("SHORT") ? header.replace("SHORT", text.chopped(1))
                                                          : header.replace("TOKEN", text);
        QCOMPARE(token.authorises(given.toStdString()), authorised);
    }
};

QTEST_GUILESS_MAIN(TestServeParts)
#include "tst_serve_parts.moc"
