/*
 * Accepts loopback connections, gathers each socket's bytes until a whole request is in, records
 * it and sends the canned answer for its path. onConnection() ties a socket to onReadable(), which
 * buffers and parses, then hands the request to respond(). It all runs on the event loop of the
 * server's thread, so a test has to keep that loop turning to be served.
 */
#include "test_http_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace corvena::test {

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// "/videos/search?query=sea" gives "/videos/search"; a target without a query comes back whole.
QByteArray pathOf(const QByteArray& target) {
    const auto query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

} // namespace

QByteArray RecordedRequest::path() const {
    return pathOf(target);
}

// The first match wins, whatever its case. An absent header and one with an empty value both read
// as empty.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TestHttpServer::TestHttpServer() {
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onConnection);
    // Port 0 lets the system pick a free one, so test programs running side by side do not
    // collide.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("test HTTP server cannot listen: %s", qPrintable(m_server.errorString()));
    m_port = m_server.serverPort(); // kept for reopen()
}

void TestHttpServer::reopen() {
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        qFatal("test HTTP server cannot listen again: %s", qPrintable(m_server.errorString()));
    m_closed = false;
}

TestHttpServer::~TestHttpServer() {
    // Open sockets would report their disconnection to a half-destroyed server.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        // The sockets are children of m_server, which outlives m_buffers during member
        // destruction; a disconnected signal by then would reach into a dead hash.
        socket->disconnect(this);
        delete socket;
    }
}

QUrl TestHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QString TestHttpServer::url(const QString& path) const {
    return baseUrl().toString() + path;
}

void TestHttpServer::answer(const QByteArray& path, CannedAnswer canned) {
    m_answers.insert(path, {std::move(canned)});
}

void TestHttpServer::answerInTurn(const QByteArray& path, QList<CannedAnswer> answers) {
    m_answers.insert(path, std::move(answers));
}

CannedAnswer TestHttpServer::json(int status, const QByteArray& body) {
    return CannedAnswer{status, {{"Content-Type", "application/json"}}, body, {}};
}

bool TestHttpServer::waitForRequests(int count, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeout.count());
}

void TestHttpServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::onReadable(QTcpSocket* socket) {
    if (m_closed) {
        socket->abort();
        return;
    }
    // One readyRead may bring only part of a request, so the bytes pile up here per socket until
    // the blank line and the full body are in.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const auto headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    RecordedRequest request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    // value() yields an empty array for a missing part, so a malformed request line does not index
    // out of range.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const auto colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    // The buffer stays as it is, and the next readyRead parses the headers again from the start.
    if (buffer.size() - bodyStart < contentLength)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(bodyStart, contentLength);
    buffer.clear();
    // Recorded before the answer goes out, so waitForRequests() also counts a request whose answer
    // is still held by a gate or delay.
    m_requests.append(request);
    respond(socket, request);
}

void TestHttpServer::respond(QTcpSocket* socket, const RecordedRequest& request) {
    CannedAnswer canned{
        404, {{"Content-Type", "application/json"}}, R"({"error": "not found"})", {}};
    if (auto found = m_answers.find(request.path());
        found != m_answers.end() && !found->isEmpty()) {
        // With 503 and 200 queued, the first request takes the 503 out; the 200 is then the only
        // one left and is copied for every later request.
        canned = found->size() > 1 ? found->takeFirst() : found->first();
    }

    QByteArray reply =
        "HTTP/1.1 " + QByteArray::number(canned.status) + ' ' + reason(canned.status) + "\r\n";
    for (const auto& [name, value] : canned.headers)
        reply += name + ": " + value + "\r\n";
    reply += "Content-Length: " +
             QByteArray::number(canned.announcedLength.value_or(canned.body.size())) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    // A HEAD reply still announces the body's length but carries no body.
    if (request.method != "HEAD")
        reply += canned.body;

    // The answer may go out long after this call, so the lambda owns a copy of the reply and
    // checks that the client is still connected.
    QPointer<QTcpSocket> guarded(socket);
    auto send = [guarded, reply] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState)
            return;
        guarded->write(reply);
        // Closes only once the written bytes have been sent, where abort() would discard them.
        guarded->disconnectFromHost();
    };
    // A closed gate takes precedence over a delay. If the gate is opened twice, the second call
    // finds the socket no longer connected and sends nothing.
    if (canned.gate && !canned.gate->isOpen())
        QObject::connect(canned.gate, &AnswerGate::opened, socket, send);
    else if (canned.delay.count() > 0)
        QTimer::singleShot(canned.delay, socket, send);
    else
        send();
}

} // namespace corvena::test
