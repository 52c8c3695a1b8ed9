// The account server's readers of outside text and its small parts, without HTTP.
#include "server/email_address.h"
#include "server/mailer.h"
#include "server/password_hasher.h"
#include "server/rate_limiter.h"
#include "server/request_body.h"
#include "server/server_config.h"
#include "server/tokens.h"

#include <QTest>

using namespace corvena::server;

// Feeds fixed inputs to the server's small parts and compares the results, with no server or
// network behind them. A slot with a twin named _data runs once for each row the twin adds and
// fetches the columns by name; the others run once. Each test builds the objects it needs, so the
// class holds no state and no test depends on an earlier one.
class TestServerReaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first two rows give the normalised key that a readable address must yield. The others
    // spoil the address in one place or another, and the name of the row tells which rule failed.
    void emailAddresses_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key"); // empty: refused
        QTest::newRow("plain") << "ana@example.com"
                               << "ana@example.com";
        // The blanks and the tab around the address go and both halves are lowercased, but the dot
        // and the +films tag stay part of the key.
        QTest::newRow("blanks and case") << "  Ana.Silva+films@Mail.Example.COM\t"
                                         << "ana.silva+films@mail.example.com";
        QTest::newRow("no at") << "ana.example.com"
                               << "";
        QTest::newRow("two ats") << "a@b@example.com"
                                 << "";
        QTest::newRow("no dot in domain") << "ana@localhost"
                                          << "";
        QTest::newRow("empty label") << "ana@example..com"
                                     << "";
        QTest::newRow("hyphen label end") << "ana@example-.com"
                                          << "";
        QTest::newRow("leading dot") << ".ana@example.com"
                                     << "";
        QTest::newRow("double dot") << "an..a@example.com"
                                    << "";
        // A leading hyphen could be taken for an option where an address is handed to a program as
        // an argument.
        QTest::newRow("leading hyphen") << "-oQ@example.com"
                                        << "";
        // Copied into a mail header as it stands, this value would start a second header line
        // after the recipient.
        QTest::newRow("line break") << "ana@example.com\r\nBcc: x@example.com"
                                    << "";
        QTest::newRow("inner blank") << "ana silva@example.com"
                                     << "";
        QTest::newRow("angle") << "<ana@example.com>"
                               << "";
        QTest::newRow("non-ascii") << "anä@example.com"
                                   << "";
        // 65 characters are one more than the 64 that SMTP allows before the at sign.
        QTest::newRow("long local") << QString(65, QLatin1Char('a')) + "@example.com"
                                    << "";
    }
    void emailAddresses() {
        QFETCH(QString, input);
        QFETCH(QString, key);
        const auto address = readEmailAddress(input.toStdString());
        // A refusal becomes a null QString, which compares equal to the empty key of the refused
        // rows, so one comparison covers both outcomes.
        QCOMPARE(address ? QString::fromStdString(address->key) : QString(), key);
    }

    // In the stored text m is the memory in KiB and t the number of passes. Where read is false,
    // the two zeros only fill the row and are not compared.
    void storedHashSettings_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qulonglong>("memory");
        QTest::addColumn<qulonglong>("passes");
        QTest::newRow("libsodium's")
            << "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaA" << true << 65536ull << 2ull;
        QTest::newRow("argon2i") << "$argon2i$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA" << false << 0ull
                                 << 0ull;
        QTest::newRow("old version")
            << "$argon2id$v=16$m=65536,t=2,p=1$c2FsdA$aGFzaA" << false << 0ull << 0ull;
        // Reading a cost and accepting it are separate steps: the reader returns even this one,
        // and PasswordHasher::verify is what declines to compute at such sizes. Eleven nines
        // exceed 32 bits, so the value has to travel in a 64-bit type.
        QTest::newRow("huge memory") << "$argon2id$v=19$m=99999999999,t=2,p=1$c2FsdA$aGFzaA" << true
                                     << 99999999999ull << 2ull;
        // One digit more is refused, although the number would still fit in 64 bits.
        QTest::newRow("twelve digits")
            << "$argon2id$v=19$m=999999999999,t=2,p=1$c2FsdA$aGFzaA" << false << 0ull << 0ull;
        // A number has one accepted spelling, so 065536 is refused where 65536 is read.
        QTest::newRow("leading zero")
            << "$argon2id$v=19$m=065536,t=2,p=1$c2FsdA$aGFzaA" << false << 0ull << 0ull;
        QTest::newRow("no hash") << "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA" << false << 0ull
                                 << 0ull;
        // The asterisk is outside the base64 alphabet, so the salt field cannot be read.
        QTest::newRow("bad base64")
            << "$argon2id$v=19$m=65536,t=2,p=1$c2F*dA$aGFzaA" << false << 0ull << 0ull;
        QTest::newRow("empty") << "" << false << 0ull << 0ull;
    }
    void storedHashSettings() {
        QFETCH(QString, stored);
        QFETCH(bool, read);
        const auto settings = readStoredHashSettings(stored.toStdString());
        QCOMPARE(settings.has_value(), read);
        // Refused rows stop here, since reading through an empty optional is undefined.
        if (settings) {
            // QTEST wants the very type of the column, hence the cast to qulonglong.
            QTEST(qulonglong(settings->memoryKiB), "memory");
            QTEST(qulonglong(settings->passes), "passes");
        }
    }

    void hashesAndRefusedSettings() {
        // The tiny cost keeps the test quick; the hash it makes is reused by the checks below.
        PasswordHasher hasher(HashCost{64, 1}, 2);
        const std::string stored = hasher.hash("quiet-otter-42");
        QVERIFY(hasher.verify(stored, "quiet-otter-42"));
        QVERIFY(!hasher.verify(stored, "quiet-otter-43"));
        QVERIFY(!hasher.needsRehash(stored));
        // The stored text carries its own cost, 64 KiB here, so a hasher set to 128 KiB can tell
        // that it is outdated.
        QVERIFY(PasswordHasher(HashCost{128, 1}, 1).needsRehash(stored));
        // Beyond 1 GiB or 10 passes nothing is computed: the answer is at once a refusal.
        QVERIFY(!hasher.verify(
            "$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaA", "x"));
        // Each refusal exceeds one limit only: the text before asks for 4194304 KiB, which is 4
        // GiB, with 2 passes, and this one for 4000 passes over a mere 64 KiB.
        QVERIFY(!hasher.verify(
            "$argon2id$v=19$m=64,t=4000,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaA", "x"));
        // This checks a floor and not an exact cost: the default may rise, but going under 64 MiB
        // or two passes fails.
        const HashCost product = PasswordHasher::defaultCost();
        QVERIFY(product.memoryKiB >= 64 * 1024 && product.passes >= 2);
    }

    void bearerHeaders_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("read");
        const QString token = QString(64, QLatin1Char('a'));
        QTest::newRow("token") << "Bearer " + token << true;
        // The scheme name is case-insensitive.
        QTest::newRow("lower scheme") << "bearer " + token << true;
        QTest::newRow("upper scheme") << "BEARER " + token << true;
        // With the same length as the real scheme, this catches a reader that only skips seven
        // characters.
        QTest::newRow("other scheme of the same length") << "Bearex " + token << false;
        QTest::newRow("two blanks") << "Bearer  " + token << false;
        QTest::newRow("upper hex") << "Bearer " + token.toUpper() << false;
        // This row and the next stand on both sides of the one accepted length, 63 and 65
        // characters against 64.
        QTest::newRow("short") << "Bearer " + token.left(63) << false;
        QTest::newRow("long") << "Bearer " + token + "a" << false;
        QTest::newRow("bare") << token << false;
        QTest::newRow("empty") << "" << false;
    }
    void bearerHeaders() {
        QFETCH(QString, header);
        QTEST(tokens::readBearer(header.toStdString()).has_value(), "read");
    }

    void tokensAndChallenges() {
        const std::string token = tokens::newToken();
        QVERIFY(tokens::isToken(token));
        QVERIFY(tokens::newToken() != token);
        // RFC 7636's own example of an S256 challenge.
        QCOMPARE(tokens::sha256Base64Url("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
                 std::string("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters when no
        // padding is added.
        QCOMPARE(tokens::randomBase64Url(32).size(), std::size_t(43));
    }

    void requestBodies() {
        const RequestBody body =
            RequestBody::parse("{\"email\": \"a\", \"n\": null, \"c\": true, \"x\": {}}");
        QCOMPARE(body.string("email"), std::string("a"));
        // A null value and a missing field read alike, as absent.
        QVERIFY(!body.optString("n") && !body.optString("missing"));
        QCOMPARE(body.optBool("c"), std::optional<bool>(true));
        // A field of another type is an error, neither converted nor treated as absent: true does
        // not become a string.
        QVERIFY_THROWS_EXCEPTION(BadRequest, body.optString("c"));
        QVERIFY_THROWS_EXCEPTION(BadRequest, body.optBool("email"));
        // Valid JSON is not enough, the top level must be an object; broken JSON on the next line
        // ends in the same exception.
        QVERIFY_THROWS_EXCEPTION(BadRequest, RequestBody::parse("[1]"));
        QVERIFY_THROWS_EXCEPTION(BadRequest, RequestBody::parse("{"));
    }

    void rateLimiterSlides() {
        ManualServerClock clock(1000);
        // Two calls are allowed per key within 60000. Both calls for "a" fall at 1000, so at 60999
        // they still count and at 61000 they are exactly 60000 old and drop out.
        RateLimiter limiter(clock, 2, 60000);
        QVERIFY(limiter.allow("a") && limiter.allow("a"));
        QVERIFY(!limiter.allow("a"));
        // Each key has its own count, so the exhausted "a" does not hold back "b".
        QVERIFY(limiter.allow("b"));
        clock.advance(59999);
        QVERIFY(!limiter.allow("a"));
        clock.advance(1);
        QVERIFY(limiter.allow("a"));
    }

    void mailsCannotGrowHeaders() {
        Mailer mailer(
            MailSettings{QString(), QString(), QStringLiteral("Corvena <no-reply@corvena.test>")});
        const QByteArray mail = mailer.compose(
            MailMessage{QStringLiteral("ana@example.com\r\nBcc: x@example.com"),
                        QStringLiteral("Hello\r\nBcc: y@example.com"), QStringLiteral("one\ntwo")});
        // Everything before the first empty line is header. The Bcc text may survive inside
        // another header's value, but not at the start of a line.
        const QByteArray headers = mail.left(mail.indexOf("\r\n\r\n"));
        QVERIFY(!headers.contains("\r\nBcc:"));
        QVERIFY(mail.contains("Message-ID: <"));
        // The bare line feed of the text becomes CR LF and the last line gets an ending too, as
        // mail requires.
        QVERIFY(mail.endsWith("\r\n\r\none\r\ntwo\r\n"));
    }

    void configuration() {
        const auto defaults = readServerConfig({}, {});
        // The result is a variant of the configuration or an error text; std::get throws if it
        // holds the text.
        const auto& config = std::get<ServerConfig>(defaults);
        QCOMPARE(config.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(config.port, 8787);
        QCOMPARE(config.publicUrl, QStringLiteral("http://127.0.0.1:8787"));
        // Only the end of the path is compared, so the directory in front may differ between
        // machines.
        QVERIFY(config.database.endsWith(QStringLiteral("/corvena-accountd/accounts.sqlite")));
        QCOMPARE(config.hashCost.memoryKiB, quint64(64 * 1024));

        const QMap<QString, QString> environment{
            {QStringLiteral("CORVENA_ACCOUNTD_LISTEN"), QStringLiteral("0.0.0.0:9000")},
            {QStringLiteral("CORVENA_ACCOUNTD_GITHUB_CLIENT_SECRET"), QStringLiteral("s3")},
            {QStringLiteral("CORVENA_ACCOUNTD_DATABASE"), QStringLiteral("postgresql://db/a")}};
        // Arguments win over the environment, and the environment over the defaults: port 9001
        // beats 9000, while the secret and the database come from the environment. Both ways of
        // writing an option are used, with an equals sign and as two arguments.
        const auto mixed = readServerConfig({QStringLiteral("--listen=127.0.0.1:9001"),
                                             QStringLiteral("--public-url"),
                                             QStringLiteral("https://accounts.example.com/")},
                                            environment);
        const auto& both = std::get<ServerConfig>(mixed);
        QCOMPARE(both.port, 9001);
        QCOMPARE(both.github.clientSecret, QStringLiteral("s3"));
        QCOMPARE(both.database, QStringLiteral("postgresql://db/a"));
        // The trailing slash is dropped, so a path that starts with a slash can be appended.
        QCOMPARE(both.publicUrl, QStringLiteral("https://accounts.example.com"));

        // An unknown option, an address without a port, less memory than the 8 KiB Argon2 needs,
        // and an option with nothing after it must each give an error text.
        for (const QStringList& wrong :
             {QStringList{QStringLiteral("--nope"), QStringLiteral("1")},
              QStringList{QStringLiteral("--listen"), QStringLiteral("nowhere")},
              QStringList{QStringLiteral("--argon2-memory-kib"), QStringLiteral("4")},
              QStringList{QStringLiteral("--threads")}})
            QVERIFY(std::holds_alternative<QString>(readServerConfig(wrong, {})));
    }
};

QTEST_GUILESS_MAIN(TestServerReaders)
#include "tst_server_readers.moc"
