// The readers of `corvena serve` that take outside input: Range headers, bearer tokens and
// signed file addresses, and the token file's protection; and the route table against the
// OpenAPI document.
#include "api_access.h"
#include "api_errors.h"
#include "api_routes.h"
#include "api_token.h"
#include "byte_range.h"
#include "http/http_message.h"
#include "json/json_fields.h"
#include "platform/errors.h"
#include "support/fixed_clock.h"
#include "video_api.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvena;

namespace {

// The routes the document lacks ("PUT /v1/videos/{id}") and the document's operations no route
// answers.
QStringList unmatched(const std::vector<ApiRoute>& routes, const std::string& document) {
    // With no "paths" key this is null, so each route is then reported as missing from the
    // document and the second loop has nothing to walk.
    const Json paths = Json::parse(document)["paths"];
    QStringList problems;
    for (const ApiRoute& route : routes) {
        // The table writes methods in capitals and OpenAPI writes them as lower-case keys, so a
        // lowered copy is looked up while the message keeps the table's spelling.
        std::string method = route.method;
        std::transform(method.begin(), method.end(), method.begin(), ::tolower);
        // The path is tested before it is indexed: indexing a const Json by a key it lacks is not
        // allowed, so the order of the two conditions matters.
        if (!paths.contains(route.path) || !paths[route.path].contains(method))
            problems << QString::fromStdString("not in the document: " + route.method + " " +
                                               route.path);
    }
    // The other direction: the first loop cannot notice an operation that was documented but has
    // no row in the table.
    for (const auto& [path, operations] : paths.items()) {
        for (const auto& [method, operation] : operations.items()) {
            // OpenAPI lets a path hold "parameters" shared by its operations, beside the methods.
            // Without this skip it would be reported as an operation with no route.
            if (method == "parameters")
                continue;
            // Paths are compared as text, placeholders included, so "/v1/videos/{id}" in the table
            // needs the same "{id}" in the document.
            const bool routed = std::any_of(routes.begin(), routes.end(), [&](const ApiRoute& r) {
                return r.path == path &&
                       QString::fromStdString(r.method).toLower() == QString::fromStdString(method);
            });
            if (!routed)
                problems << QString::fromStdString("no route: " + method + " " + path);
        }
    }
    return problems;
}

} // namespace

// QTest keeps column values as meta-types, so the ErrorCode column further down needs this. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(corvena::ErrorCode)

class TestServeParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The kind travels as an int, which needs no meta-type declaration. The two positions are
    // compared for Part rows alone; the zeros in the other rows are fillers.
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
        // Both ends are inclusive: 0-99 is 100 bytes.
        QTest::newRow("first hundred") << QByteArray("bytes=0-99") << part << 0ll << 99ll;
        // A missing end becomes the last byte, 1000 - 1 = 999.
        QTest::newRow("from 500") << QByteArray("bytes=500-") << part << 500ll << 999ll;
        // A missing start counts back from the end: 1000 - 10 = 990, up to 999.
        QTest::newRow("last 10") << QByteArray("bytes=-10") << part << 990ll << 999ll;
        // A suffix longer than the file is cut to the whole of it, yet is still answered as a
        // Part, from 0 to 999.
        QTest::newRow("suffix past the start") << QByteArray("bytes=-5000") << part << 0ll << 999ll;
        QTest::newRow("end past the file")
            << QByteArray("bytes=900-5000") << part << 900ll << 999ll;
        // The last byte is 999, so 1000 is the first start with nothing to send. An end past the
        // file is clamped, but a start past it is not.
        QTest::newRow("start past the file")
            << QByteArray("bytes=1000-") << unsatisfiable << 0ll << 0ll;
        QTest::newRow("empty suffix") << QByteArray("bytes=-0") << unsatisfiable << 0ll << 0ll;
        // Several ranges are well formed but get the whole file, as does a header that cannot be
        // read, rather than a refusal.
        QTest::newRow("several ranges") << QByteArray("bytes=0-1,5-6") << whole << 0ll << 0ll;
        QTest::newRow("another unit") << QByteArray("items=0-1") << whole << 0ll << 0ll;
        QTest::newRow("backwards") << QByteArray("bytes=9-1") << whole << 0ll << 0ll;
        // Common number parsers accept a leading plus, so this row holds the reader to bare
        // digits.
        QTest::newRow("a sign") << QByteArray("bytes=+1-5") << whole << 0ll << 0ll;
        // Twenty nines exceed the largest unsigned 64-bit number, 18446744073709551615. The header
        // then counts as unreadable and gives Whole, not Unsatisfiable as a start past the file
        // would.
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

    // The Corvena folder does not exist yet, so the first call has to make it along with the file.
    void theTokenFileIsPrivateAndKept() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/Corvena/serve-token");
        const ApiToken made = ApiToken::readOrCreate(path);
        QCOMPARE(made.text().size(), 64);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file-type bits that st_mode also carries, leaving the permissions to
        // compare.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        // A second call must read the stored token back; a fresh one would shut out clients
        // holding the first.
        QCOMPARE(ApiToken::readOrCreate(path).text(), made.text());

        // Loosened by hand: tightened again, and said so.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QString warning;
        // Loose permissions are repaired without replacing the token, and the caller hears of it
        // through the optional second argument.
        QCOMPARE(ApiToken::readOrCreate(path, &warning).text(), made.text());
        QVERIFY(warning.contains(QStringLiteral("mode 0600")));
        // The earlier stat still holds the old mode, so the file is asked again after the repair.
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void aLinkOrAnEmptyFileIsRefused() {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/elsewhere");
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        // The target has the length of a real token, so the refusal below is owed to the link and
        // not to the content.
        other.write(QByteArray(64, 'a'));
        other.close();
        const QString link = dir.path() + QStringLiteral("/serve-token");
        QVERIFY(QFile::link(target, link));
        QVERIFY_THROWS_EXCEPTION(ServiceError, ApiToken::readOrCreate(link));

        const QString empty = dir.path() + QStringLiteral("/empty-token");
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // An existing empty file is an error, unlike an absent one: it is not taken as a cue to
        // create a token.
        QVERIFY_THROWS_EXCEPTION(ServiceError, ApiToken::readOrCreate(empty));
    }

    // The token is random to the test, so rows carry placeholders that the test function fills in
    // once it has made one.
    void authorisation_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("authorised");
        QTest::newRow("the token") << QByteArray("Bearer TOKEN") << true;
        QTest::newRow("scheme in any case") << QByteArray("bearer TOKEN") << true;
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("scheme alone") << QByteArray("Bearer ") << false;
        // SHORT stands for the token without its last character.
        QTest::newRow("a prefix of it") << QByteArray("Bearer SHORT") << false;
        // Together with the prefix row this catches a comparison that stops at the shorter of the
        // two texts.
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
        // The copy of the header is changed in place. Rows with neither placeholder, such as the
        // empty header, pass through unchanged.
        const QByteArray given = header.contains("SHORT") ? header.replace("SHORT", text.chopped(1))
                                                          : header.replace("TOKEN", text);
        QCOMPARE(token.authorises(given.toStdString()), authorised);
    }

    // Against a clock at 1,714,557,600 seconds since the epoch.
    void fileAccess_data() {
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("expires");
        // SIGNED: the right one for id and expires; CUT: the right one without its last digit.
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("admitted");
        const qint64 now = 1714557600;
        QTest::newRow("the token")
            << QByteArray("Bearer TOKEN") << "vid_a" << 0ll << QByteArray() << true;
        QTest::newRow("no token") << QByteArray() << "vid_a" << 0ll << QByteArray() << false;
        QTest::newRow("a wrong token")
            << QByteArray("Bearer 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")
            << "vid_a" << 0ll << QByteArray() << false;
        QTest::newRow("signed") << QByteArray() << "vid_a" << now + 60 << QByteArray("SIGNED")
                                << true;
        // The expiry second itself still counts: a signature is good while the clock is not past
        // expires.
        QTest::newRow("signed, its last second")
            << QByteArray() << "vid_a" << now << QByteArray("SIGNED") << true;
        QTest::newRow("signed, expired a second ago")
            << QByteArray() << "vid_a" << now - 1 << QByteArray("SIGNED") << false;
        // The extra digit in front makes 65 characters and shifts the right ones by one place.
        QTest::newRow("signed, tampered")
            << QByteArray() << "vid_a" << now + 60 << QByteArray("0SIGNED") << false;
        QTest::newRow("signed, truncated")
            << QByteArray() << "vid_a" << now + 60 << QByteArray("CUT") << false;
        // HALF is the first 32 of the 64 hex digits, a correct beginning that must still be
        // refused.
        QTest::newRow("signed, its first half")
            << QByteArray() << "vid_a" << now + 60 << QByteArray("HALF") << false;
        QTest::newRow("signed for another video")
            << QByteArray() << "vid_b" << now + 60 << QByteArray("SIGNED") << false;
        // A failed header does not end the check; the signature is enough for a file. The same
        // request is refused by authorises.
        QTest::newRow("a wrong token with a good signature")
            << QByteArray("Bearer nope") << "vid_a" << now + 60 << QByteArray("SIGNED") << true;
    }
    void fileAccess() {
        QFETCH(QByteArray, authorization);
        QFETCH(QString, id);
        QFETCH(qint64, expires);
        QFETCH(QByteArray, signature);
        QFETCH(bool, admitted);
        QTemporaryDir dir;
        const ApiToken token = ApiToken::readOrCreate(dir.path() + QStringLiteral("/serve-token"));
        // The clock counts microseconds, hence the factor of a million on the seconds.
        const test::FixedClock clock(1714557600ll * 1000000);
        const ApiAccess access(token, clock);
        http::Request request;
        // An empty column means no header at all. The replacement changes the column's copy in
        // place, and the last comparison relies on finding the real token there.
        if (!authorization.isEmpty())
            request.headers.emplace_back(
                "Authorization",
                authorization.replace("TOKEN", token.text().toLatin1()).toStdString());
        // The signature is worked out here independently of ApiAccess: HMAC-SHA256 keyed with the
        // token's text over the id, a newline and the expiry, such as "vid_a\n1714557660" for now
        // + 60.
        if (!signature.isEmpty()) {
            // Signed for vid_a, whichever video the address then names.
            const QByteArray right = QMessageAuthenticationCode::hash(
                                         "vid_a\n" + QByteArray::number(expires),
                                         token.text().toLatin1(), QCryptographicHash::Sha256)
                                         .toHex();
            // The replacements can be chained because lower-case hex contains none of the
            // placeholder words. Without a signature neither parameter is sent, so the expires of
            // 0 in those rows goes unused.
            request.params = {{"expires", std::to_string(expires)},
                              {"signature", signature.replace("SIGNED", right)
                                                .replace("CUT", right.chopped(1))
                                                .replace("HALF", right.left(32))
                                                .toStdString()}};
        }
        QCOMPARE(access.authorisesFiles(request, id), admitted);
        // Only the files take a signed address.
        QCOMPARE(access.authorises(request), authorization.contains(token.text().toLatin1()));
    }

    // The address a finished video's JSON carries holds for six hours, and no longer.
    void aSignedAddressHoldsSixHours() {
        QTemporaryDir dir;
        const ApiToken token = ApiToken::readOrCreate(dir.path() + QStringLiteral("/serve-token"));
        test::FixedClock clock(1714557600ll * 1000000);
        const ApiAccess access(token, clock);
        http::Request request;
        // The query is parsed back as a server would read it, so its format is tested along with
        // its signature.
        request.params = http::parseQuery(access.signedQuery(QStringLiteral("vid_a")));
        QCOMPARE(request.param("expires"), std::to_string(1714557600 + 6 * 3600));
        // This lands exactly on the expiry, 1714557600 + 21600 = 1714579200, which is still
        // admitted; one more second is not.
        clock.advance(6ll * 3600 * 1000000);
        QVERIFY(access.authorisesFiles(request, QStringLiteral("vid_a")));
        clock.advance(1000000);
        QVERIFY(!access.authorisesFiles(request, QStringLiteral("vid_a")));
    }

    // Every route is in the OpenAPI document with its method, and the document has no
    // operation that no route answers; a row added to the table is wanted in the document too.
    void theRoutesAreTheDocuments() {
        const std::vector<ApiRoute>& routes = VideoApi::routes();
        const QStringList problems = unmatched(routes, VideoApi::openApiDocument());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        // Proof that unmatched can find something: if it returned an empty list whatever it was
        // given, the check above would pass too.
        std::vector<ApiRoute> more = routes;
        more.push_back({"PUT", "/v1/videos/{id}"});
        QCOMPARE(unmatched(more, VideoApi::openApiDocument()),
                 QStringList{QStringLiteral("not in the document: PUT /v1/videos/{id}")});
    }

    // The expected text is compared whole, so the order of the methods counts. An empty text means
    // that no route has the path.
    void theAllowHeader_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("allow");
        QTest::newRow("the videos") << "/v1/videos"
                                    << "GET, POST";
        QTest::newRow("a video") << "/v1/videos/vid_a"
                                 << "GET, DELETE";
        // The path's shape decides the answer here, even for an id that the routes themselves
        // would turn down.
        QTest::newRow("an id no route takes") << "/v1/videos/a.b"
                                              << "GET, DELETE";
        QTest::newRow("a file") << "/v1/videos/vid_a/file"
                                << "GET";
        QTest::newRow("captions") << "/v1/videos/vid_a/captions.vtt"
                                  << "GET";
        QTest::newRow("other captions") << "/v1/videos/vid_a/captions.ass"
                                        << "";
        QTest::newRow("the document") << "/v1/openapi.json"
                                      << "GET";
        // The dot in the route's path must match literally, not as a pattern's any-character.
        QTest::newRow("a dot is a dot") << "/v1/openapiXjson"
                                        << "";
        QTest::newRow("nothing") << "/v1/secrets"
                                 << "";
    }
    void theAllowHeader() {
        QFETCH(QString, path);
        QFETCH(QString, allow);
        const ApiRoutes routes(VideoApi::routes());
        QCOMPARE(QString::fromStdString(routes.allowed(path.toStdString())), allow);
    }
    void aRowIsOneMoreMethodOfItsPath() {
        std::vector<ApiRoute> more = VideoApi::routes();
        more.push_back({"PUT", "/v1/videos/{id}"});
        // PUT is the last row added but is listed before DELETE, so the header does not follow the
        // table's order.
        QCOMPARE(ApiRoutes(more).allowed("/v1/videos/vid_a"), std::string("GET, PUT, DELETE"));
    }

    // What a client is answered when a service fails, by the failure's code.
    void failuresAreAnsweredByTheirCode_data() {
        QTest::addColumn<ErrorCode>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("wire");
        QTest::newRow("a request that cannot be made")
            << ErrorCode::InvalidInput << 422 << "invalid_request";
        // Two codes share status 422, so a client can tell them apart by the wire code alone.
        QTest::newRow("a key sent again")
            << ErrorCode::KeyReused << 422 << "idempotency_key_reused";
        QTest::newRow("nothing there") << ErrorCode::NotFound << 404 << "not_found";
        // Three storage failures, this one and the next two, give one and the same answer.
        QTest::newRow("a busy store") << ErrorCode::StoreBusy << 503 << "store_unavailable";
        QTest::newRow("a broken store")
            << ErrorCode::StoreUnavailable << 503 << "store_unavailable";
        QTest::newRow("a full disk") << ErrorCode::OutOfSpace << 503 << "store_unavailable";
        QTest::newRow("a tool") << ErrorCode::ToolFailed << 500 << "internal";
        QTest::newRow("a time-out") << ErrorCode::Timeout << 500 << "internal";
        QTest::newRow("anything else") << ErrorCode::Failed << 500 << "internal";
    }
    void failuresAreAnsweredByTheirCode() {
        QFETCH(ErrorCode, code);
        QFETCH(int, status);
        QFETCH(QString, wire);
        // Two steps are tested as one: the service's code becomes an API error, and that becomes a
        // status and a wire code.
        const ApiAnswer answer = apiAnswer(apiErrorOf(code));
        QCOMPARE(answer.status, status);
        QCOMPARE(QString::fromLatin1(answer.code), wire);
    }
};

// The guiless main runs without a display. The moc file is included after it because a Q_OBJECT
// class defined in a source file needs its generated code there.
QTEST_GUILESS_MAIN(TestServeParts)
#include "tst_serve_parts.moc"
