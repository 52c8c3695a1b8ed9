/*
 * Turns the OLLAMA_HOST setting into a base URL and runs the two HTTP exchanges against it. The
 * URL is settled once, in the constructor, and both exchanges append their API path to it. The
 * probe folds every standard exception and unusable answer into "not reachable", while the chat
 * lets its exceptions through to the caller. Answer bodies are judged by the readers in
 * ollama_answers.h, so the code here decides only on the HTTP status.
 */
#include "ollama_client.h"

#include "json/json_fields.h"
#include "ollama_answers.h"
#include "platform/errors.h"

namespace corvena {

namespace {

// Joins host and port the way URLs need it: IPv6 literals in brackets.
QString joinHostPort(const QString& host, const QString& port) {
    // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside the host, as in
    // a scoped IPv6 address, is not substituted again.
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host, port)
                                           : host + QLatin1Char(':') + port;
}

// Empty text, non-digits and numbers too big for an int all leave ok false. Port 0 is accepted.
bool isPort(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok && port >= 0 && port <= 65535;
}

} // namespace

OllamaClient::OllamaClient(QString baseUrl, QString model, std::chrono::milliseconds statusDeadline,
                           std::chrono::milliseconds chatDeadline)
    : m_baseUrl(std::move(baseUrl))
    , m_model(std::move(model))
    , m_statusDeadline(statusDeadline)
    , m_chatDeadline(chatDeadline) {
    // The API paths start with a slash, so one left here would give "//api/tags". An empty URL
    // ends the loop at once.
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

QString ollamaBaseUrl(const QProcessEnvironment& environment) {
    return ollamaBaseUrlFromHost(environment.value(QStringLiteral("OLLAMA_HOST")));
}

QString ollamaBaseUrlFromHost(const QString& ollamaHost) {
    // Mirrors Ollama's own reading of the variable: scheme defaults to http, the port to 11434
    // (80 or 443 when a scheme is written), the host to 127.0.0.1.
    const QString text = ollamaHost.trimmed();
    QString scheme = QStringLiteral("http");
    QString defaultPort = QStringLiteral("11434");
    QString hostPort = text;
    // A scheme other than http or https is kept as written, with 11434 still the default port.
    if (const auto separator = text.indexOf(QStringLiteral("://")); separator >= 0) {
        scheme = text.left(separator);
        hostPort = text.mid(separator + 3);
        if (scheme == QLatin1String("http"))
            defaultPort = QStringLiteral("80");
        else if (scheme == QLatin1String("https"))
            defaultPort = QStringLiteral("443");
    }
    QString path;
    if (const auto slash = hostPort.indexOf(QLatin1Char('/')); slash >= 0) {
        path = hostPort.mid(slash);
        hostPort = hostPort.left(slash);
    }
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);

    QString host;
    QString port;
    const auto lastColon = hostPort.lastIndexOf(QLatin1Char(':'));
    const bool bracketed = hostPort.startsWith(QLatin1Char('['));
    // "[::1]:8080" gives host "::1" and port "8080"; joinHostPort puts the brackets back.
    if (bracketed && hostPort.contains(QStringLiteral("]:"))) {
        host = hostPort.mid(1, hostPort.indexOf(QLatin1Char(']')) - 1);
        port = hostPort.mid(hostPort.indexOf(QStringLiteral("]:")) + 2);
    } else if (!bracketed && lastColon >= 0 && hostPort.indexOf(QLatin1Char(':')) == lastColon) {
        // Exactly one colon parts host from port. "::1" has two, so it falls to the last branch
        // and is a host as a whole.
        host = hostPort.left(lastColon);
        port = hostPort.mid(lastColon + 1);
    } else {
        // No port written: a bare host, a bracketed IPv6 literal or an unbracketed one.
        host = hostPort;
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        port = defaultPort;
    }
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    // "host:" and "host:abc" fall back to the default port instead of failing.
    if (!isPort(port))
        port = defaultPort;
    return scheme + QStringLiteral("://") + joinHostPort(host, port) + path;
}

QCoro::Task<OllamaStatus> OllamaClient::status() {
    try {
        // The await stands inside the try because a timeout or network error is thrown where the
        // coroutine resumes.
        const HttpResponse response =
            co_await m_client.get(QUrl(m_baseUrl + QStringLiteral("/api/tags")), m_statusDeadline);
        if (response.status != 200)
            co_return OllamaStatus{false};
        // A 200 alone is not enough: another web server on the same port would give one too, so
        // the body must look like a tags answer.
        co_return OllamaStatus{tagsAnswerUsable(response.body)};
    } catch (const std::exception&) {
        co_return OllamaStatus{false};
    }
}

QByteArray OllamaClient::chatBody(const QList<OllamaMessage>& messages, const Json& format) const {
    Json body = Json::object();
    body["model"] = json::toStd(m_model);
    // Ollama streams by default, sending a series of JSON objects; chatAnswerContent reads a
    // single one.
    body["stream"] = false;
    Json list = Json::array();
    for (const OllamaMessage& message : messages) {
        Json entry = Json::object();
        entry["role"] = json::toStd(message.role);
        entry["content"] = json::toStd(message.content);
        list.push_back(std::move(entry));
    }
    body["messages"] = std::move(list);
    // A null format is left out rather than sent as a null member.
    if (!format.is_null())
        body["format"] = format;
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<QString> OllamaClient::chat(QList<OllamaMessage> messages, Json format) {
    HttpRequest request{"POST",
                        QUrl(m_baseUrl + QStringLiteral("/api/chat")),
                        {{"Content-Type", "application/json"}},
                        chatBody(messages, format)};
    // A plan or a revision is a few kilobytes; a model that runs on is cut off well before this.
    request.maxBodyBytes = 16 * 1024 * 1024;
    const HttpResponse response = co_await m_client.send(std::move(request), m_chatDeadline);
    // Checked before the body is read, so an error answer is reported by its status and not as a
    // decode failure.
    if (response.status != 200)
        throw OllamaException(QStringLiteral("Ollama returned HTTP %1").arg(response.status));
    QString content = chatAnswerContent(response.body);
    co_return content;
}

} // namespace corvena
