/*
 * Checks settings from plain storage up to encrypted values, each test in a fresh environment.
 * IniPreferences writes texts to an INI file, SecretBox encrypts with a key file, and
 * ProtectedPreferences puts the box in front of the preferences, so a secret goes through protect
 * before it is stored and through reveal when it is read. The tests damage the settings file, a
 * stored value or the key file in between and check that the failure is reported and that nothing
 * is lost or stored in clear. A read that finds nothing usable gives an empty optional, and a
 * write tells its success as a bool.
 */
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/protected_preferences.h"
#include "platform/secret_box.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace corvena;

class TestPreferences : public QObject {
    Q_OBJECT

private:
    // Made anew for each test. It has to exist before a test creates IniPreferences or SecretBox,
    // because their default paths lie inside it.
    std::unique_ptr<test::IsolatedEnvironment> m_env;

    // Gives the raw bytes on disk, past the preferences' own parsing, so a test can see what was
    // really written. A file that can't be opened gives an empty array, which is why callers also
    // check for text that must be there.
    static QByteArray settingsFile() {
        QFile file(IniPreferences::defaultFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<test::IsolatedEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void storesTextsExactlyUnderTheXdgConfigFolder() {
        const QString json =
            QStringLiteral("[{\"id\":\"a, b\",\"name\":\"O'Brien \\\"x\\\"; =1\"}]");
        // QSettings gives commas and a leading @ a meaning of their own in INI files, so these
        // texts must be escaped to come back whole. The last entry is a null string: an absent key
        // gives an empty optional, which equals no string, so empty text has to be stored as a
        // value.
        const QStringList values{json, QStringLiteral("@odd, leading at"),
                                 QStringLiteral("line\nbreak\ttab"), QStringLiteral("naïve ✓"),
                                 QString()};
        {
            // This object is gone before the second one is made, so the values have to outlive it.
            IniPreferences preferences;
            QCOMPARE(preferences.filePath(),
                     m_env->configHome() + QStringLiteral("/Corvena/Corvena Studio.ini"));
            for (qsizetype i = 0; i < values.size(); ++i)
                QVERIFY(preferences.setValue(QStringLiteral("key%1").arg(i), values[i]));
            QVERIFY(!preferences.value(QStringLiteral("absent")));
        }
        IniPreferences reopened;
        for (qsizetype i = 0; i < values.size(); ++i)
            QCOMPARE(reopened.value(QStringLiteral("key%1").arg(i)), values[i]);
        QVERIFY(reopened.remove(QStringLiteral("key0")));
        // Asked through a new object while the one that removed the key is still alive, so the
        // removal may not wait for its destructor.
        QVERIFY(!IniPreferences().contains(QStringLiteral("key0")));
    }

    // A settings file with a line QSettings cannot read: writes still report what happened, and
    // the unreadable text is kept beside the file before the first write drops it.
    void writesOverAnUnreadableLineReportSuccessAndKeepTheText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("line without =") << QByteArray("[General]\nvoice_source=system\n"
                                                      "this line has no equals sign\n");
        // The section header is never closed, so here the damage comes before the first setting.
        QTest::newRow("open section") << QByteArray("[General\nvoice_source=system\n");
    }
    void writesOverAnUnreadableLineReportSuccessAndKeepTheText() {
        QFETCH(QByteArray, text);
        const QString path = IniPreferences::defaultFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        IniPreferences preferences;
        QVERIFY(preferences.setValue(QStringLiteral("image_source"), QStringLiteral("pexels")));
        QFile kept(path + QStringLiteral(".unreadable"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy is compared byte for byte, the readable voice_source line included, so the
        // whole file is kept and not just the bad line.
        QCOMPARE(kept.readAll(), text);
        // The second and third writes must succeed as well: an error from the first parse may not
        // stick to the object and turn later results into failures.
        QVERIFY(preferences.setValue(QStringLiteral("voice_source"), QStringLiteral("elevenlabs")));
        QVERIFY(preferences.remove(QStringLiteral("image_source")));
        IniPreferences reopened;
        QCOMPARE(reopened.value(QStringLiteral("voice_source")), QStringLiteral("elevenlabs"));
        QVERIFY(!reopened.value(QStringLiteral("image_source")));
        // One copy: the file is readable again after the first write.
        QCOMPARE(QDir(QFileInfo(path).absolutePath())
                     .entryList({QStringLiteral("*.unreadable*")}, QDir::Files)
                     .size(),
                 1);
    }

    void aWriteThatFailsStillSaysSo() {
        const QString path = IniPreferences::defaultFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nno equals here\n");
        file.close();
        IniPreferences preferences;
        // The object has met the unreadable file before the folder takes its place. This is the
        // counterpart of the test above: tolerating a bad line may not hide a write that really
        // fails.
        QVERIFY(!preferences.value(QStringLiteral("a")));
        // A folder where the file was: nothing can be written there, even by root.
        QVERIFY(QFile::remove(path) && QDir().mkpath(path));
        QVERIFY(!preferences.setValue(QStringLiteral("a"), QStringLiteral("1")));
    }

    void protectedValuesNeverReachTheFileInClear() {
        const QString token = QStringLiteral("tok_9f8e7d6c5b4a-secret");
        IniPreferences preferences;
        SecretBox box;
        ProtectedPreferences secrets(preferences, box);
        QVERIFY(secrets.setValue(QStringLiteral("session_token"), token));

        const QByteArray file = settingsFile();
        // Finding the key name and the prefix proves that the write reached the file. Without
        // that, the two checks for the missing token would also pass on an empty file.
        QVERIFY(file.contains("session_token"));
        QVERIFY(file.contains("enc1:"));
        QVERIFY(!file.contains(token.toUtf8()));
        // Base64 alone would hide the token from the check above without protecting it.
        QVERIFY(!file.contains(token.toUtf8().toBase64()));
        QCOMPARE(secrets.value(QStringLiteral("session_token")), token);

        // A second process with the same key file reads it too.
        IniPreferences otherPreferences;
        SecretBox otherBox;
        QCOMPARE(ProtectedPreferences(otherPreferences, otherBox).value("session_token"), token);

        const QFileInfo key(box.keyPath());
        // A key is exactly 32 bytes. Once the owner's and the current user's read and write bits
        // are masked out, no permission may be left, neither for the group nor for others.
        QCOMPARE(key.size(), 32);
        QCOMPARE(key.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
    }

    void plainTamperedAndForeignValues() {
        IniPreferences preferences;
        SecretBox box;
        ProtectedPreferences secrets(preferences, box);

        // An older store kept the value in clear: still read.
        preferences.setValue(QStringLiteral("voice_keys"), QStringLiteral(R"({"elevenlabs":"k"})"));
        QCOMPARE(secrets.value(QStringLiteral("voice_keys")),
                 QStringLiteral(R"({"elevenlabs":"k"})"));

        secrets.setValue(QStringLiteral("t"), QStringLiteral("secret"));
        // The dereference relies on the key just having been stored. The text is kept because the
        // last checks need the untouched value after the stored one has been overwritten.
        QString stored = *preferences.value(QStringLiteral("t"));
        // Drops the five characters of "enc1:" and decodes the rest. Flipping the lowest bit of
        // the last byte keeps length and encoding valid, so only a check of the content itself can
        // refuse the value.
        QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
        raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
        // Each case fails at a different point: changed content, text outside the base64 alphabet,
        // no content at all, and valid base64 of 20 bytes that no box produced. All four must read
        // as no value, not as wrong text and not as an exception.
        const QStringList unreadable{
            QStringLiteral("enc1:") + QString::fromLatin1(raw.toBase64()), // flipped bit
            QStringLiteral("enc1:not base64!"),
            QStringLiteral("enc1:"),
            QStringLiteral("enc1:") + QString::fromLatin1(QByteArray(20, 'x').toBase64()),
        };
        for (const QString& value : unreadable) {
            preferences.setValue(QStringLiteral("t"), value);
            QVERIFY2(!secrets.value(QStringLiteral("t")), qPrintable(value));
        }

        // Another key (a different user's store copied over) cannot read it either.
        SecretBox foreign(m_env->root() + QStringLiteral("/other.key"));
        QVERIFY(!foreign.reveal(stored));
        // Shows that the stored text is still good, so the refusal above comes from the other key.
        QCOMPARE(box.reveal(stored), QStringLiteral("secret"));
        QVERIFY(!secrets.value(QStringLiteral("missing")));
    }

    void aDamagedKeyFileIsNeverReplaced() {
        SecretBox box;
        QVERIFY(QDir().mkpath(QFileInfo(box.keyPath()).absolutePath()));
        QFile damaged(box.keyPath());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("short");
        damaged.close();
        QVERIFY_THROWS_EXCEPTION(ServiceError, box.protect(QStringLiteral("x")));
        // Still the five bytes of "short". A new key written over the file would make every value
        // protected with the old one unreadable for good.
        QCOMPARE(QFileInfo(box.keyPath()).size(), 5);

        IniPreferences preferences;
        ProtectedPreferences secrets(preferences, box);
        // Here the exception from protect becomes a false result, and the value isn't stored in
        // clear instead.
        QVERIFY(!secrets.setValue(QStringLiteral("k"), QStringLiteral("clear")));
        QVERIFY(!preferences.contains(QStringLiteral("k")));
    }

    void anEmptyKeyFileIsMadeAnew() {
        // What a crash before writeback left of a key: no value was ever protected with it.
        SecretBox first;
        QVERIFY(QDir().mkpath(QFileInfo(first.keyPath()).absolutePath()));
        QFile empty(first.keyPath());
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // An empty file is reported as missing, not as damaged. That difference lets protect
        // create a key here, while the five-byte file of the test above is refused.
        QCOMPARE(first.keyProblem(),
                 QStringLiteral("the key file %1 is missing").arg(first.keyPath()));
        const QString stored = first.protect(QStringLiteral("secret"));
        QCOMPARE(QFileInfo(first.keyPath()).size(), 32);
        QCOMPARE(QFileInfo(first.keyPath()).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        // Written whole, beside no temporary file; a second box reads the same key.
        QCOMPARE(QDir(QFileInfo(first.keyPath()).absolutePath()).entryList(QDir::Files),
                 QStringList{"secret.key"});
        QCOMPARE(SecretBox().reveal(stored), QStringLiteral("secret"));
    }

    void aKeyFileThatIsNotAFileIsDamagedAndNeverBlocks() {
        SecretBox box;
        QVERIFY(QDir().mkpath(QFileInfo(box.keyPath()).absolutePath()));
        // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
        // does here. A box that opened the path without first looking at its type would hang this
        // test instead of failing it.
        QVERIFY(::mkfifo(QFile::encodeName(box.keyPath()).constData(), 0600) == 0);
        QVERIFY(box.keyProblem().contains(QStringLiteral("is damaged")));
        QVERIFY_THROWS_EXCEPTION(ServiceError, box.protect(QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
