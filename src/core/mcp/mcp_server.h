#pragma once

#include "json/json_fields.h"
#include "mcp_tool.h"
#include "platform/lifetime.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace corvena::mcp {

// A Model Context Protocol server over any transport that carries one JSON-RPC message at a
// time: it answers initialize, ping, tools/list and tools/call, follows
// notifications/cancelled, and sends notifications/progress for calls that carry a progress
// token. Tool calls run at the same time as each other; every other request is answered at once.
class Server : public QObject {
    Q_OBJECT

public:
    struct Info {
        QString name;    // "corvena"
        QString title;   // "Corvena Studio"
        QString version; // the product's
        QString instructions;
    };
    // Takes one message, already serialised without its line end.
    using Writer = std::function<void(const QByteArray& message)>;

    // The protocol revisions this server speaks, newest first.
    static const QStringList& protocolVersions();

    Server(std::vector<std::unique_ptr<Tool>> tools, Info info, Writer write);
    ~Server() override;

    // One message from the client.
    void receive(const QByteArray& message);
    // A message longer than the transport's limit, which was dropped unread.
    void refuseTooLong(qsizetype limit);

    int callsInFlight() const { return int(m_calls.size()); }
    // The client has gone: every call in flight is cancelled (none is answered).
    void cancelAll();
    // The revision agreed by initialize; "" before it.
    const QString& protocolVersion() const { return m_version; }

Q_SIGNALS:
    // The last call in flight has ended.
    void idle();

private:
    void answer(const Json& id, const QString& method, const Json& params);
    void startCall(const Json& id, const Json& params);
    QCoro::Task<> runCall(Json id, Tool* tool, Json arguments, std::shared_ptr<ToolCall> call);
    void cancelCall(const Json& params);
    Json initialize(const Json& params);
    Json listTools() const;
    // The result of a call as tools/call answers it.
    Json callResult(const ToolResult& result) const;
    bool speaksStructuredResults() const;
    void send(const Json& message);

    std::vector<std::unique_ptr<Tool>> m_tools;
    Info m_info;
    Writer m_write;
    QString m_version;
    std::map<std::string, std::shared_ptr<ToolCall>> m_calls; // by the request id's JSON text
    // The ids of requests not answered yet, as they came, by their JSON text as read.
    std::map<std::string, QByteArray> m_idTexts;
    Lifetime m_lifetime; // last: calls that end after the server touch nothing of it
};

} // namespace corvena::mcp
