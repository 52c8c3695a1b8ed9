#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/protected_preferences.h"
#include "platform/secret_box.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace corvena;

class TestPreferences : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;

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
        const QString json = QStringLiteral(R"([{"id":"a, b","name":"O'Brien \"x\"; =1"}])");
        const QStringList values{json, QStringLiteral("@odd, leading at"),
                                 QStringLiteral("line\nbreak\ttab"), QStringLiteral("naïve ✓"),
                                 QString()};
        {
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
        QVERIFY(!IniPreferences().contains(QStringLiteral("key0")));
    }

    void protectedValuesNeverReachTheFileInClear() {
        const QString token = QStringLiteral("tok_9f8e7d6c5b4a-secret");
        IniPreferences preferences;
        SecretBox box;
        ProtectedPreferences secrets(preferences, box);
        QVERIFY(secrets.setValue(QStringLiteral("session_token"), token));

        const QByteArray file = settingsFile();
        QVERIFY(file.contains("session_token"));
        QVERIFY(file.contains("enc1:"));
        QVERIFY(!file.contains(token.toUtf8()));
        QVERIFY(!file.contains(token.toUtf8().toBase64()));
        QCOMPARE(secrets.value(QStringLiteral("session_token")), token);

        // A second process with the same key file reads it too.
        IniPreferences otherPreferences;
        SecretBox otherBox;
        QCOMPARE(ProtectedPreferences(otherPreferences, otherBox).value("session_token"), token);

        const QFileInfo key(box.keyPath());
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
        QString stored = *preferences.value(QStringLiteral("t"));
        QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
        raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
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
        QCOMPARE(QFileInfo(box.keyPath()).size(), 5);

        IniPreferences preferences;
        ProtectedPreferences secrets(preferences, box);
        QVERIFY(!secrets.setValue(QStringLiteral("k"), QStringLiteral("clear")));
        QVERIFY(!preferences.contains(QStringLiteral("k")));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
