#pragma once

#include "platform/http.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <optional>

class QTcpSocket;

namespace corvena::test {

// Holds the answers given it back until the test opens it.
class AnswerGate : public QObject {
    Q_OBJECT

public:
    bool isOpen() const { return m_open; }
    void open() {
        m_open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// A canned answer. delay holds it back, e.g. past a client's deadline; so does a gate until
// it opens. announcedLength, when set, is the Content-Length sent in place of the body's own
// (a body too large to hold).
struct CannedAnswer {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    QPointer<AnswerGate> gate = {};
    std::optional<qint64> announcedLength = std::nullopt;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path with query, as sent
    HttpHeaders headers;
    QByteArray body;

    QByteArray path() const;
    QByteArray header(const QByteArray& name) const;
};

// An HTTP/1.1 server on 127.0.0.1 with a random port. Answers each path with its canned
// answers in turn (the last one repeats), 404 for unknown paths, and records every request.
class TestHttpServer : public QObject {
    Q_OBJECT

public:
    TestHttpServer();
    ~TestHttpServer() override;

    QUrl baseUrl() const;
    QString url(const QString& path) const;

    // Replaces the answers for a path (matched without its query), any method.
    void answer(const QByteArray& path, CannedAnswer answer);
    void answerInTurn(const QByteArray& path, QList<CannedAnswer> answers);
    // A JSON body with a Content-Type of application/json.
    static CannedAnswer json(int status, const QByteArray& body);

    const QList<RecordedRequest>& requests() const { return m_requests; }
    // Waits (running the event loop) until at least count requests arrived.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Closes the listening socket: later connections are refused, and requests on connections
    // already open are dropped unanswered.
    void close() {
        m_closed = true;
        m_server.close();
    }
    // Listens again on the same port after close(): the server is back.
    void reopen();

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer m_server;
    QHash<QByteArray, QList<CannedAnswer>> m_answers;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<RecordedRequest> m_requests;
    bool m_closed = false;
    quint16 m_port = 0;
};

} // namespace corvena::test
