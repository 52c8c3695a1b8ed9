/*
 * Takes client messages one at a time, answers the simple methods at once and runs each tool call
 * as a coroutine that answers when it ends. receive() sorts the parsed message, answer() picks the
 * method, and startCall() checks a call and registers it before runCall() awaits the tool. Two
 * maps share the request id's JSON text as key: m_calls holds the running calls, for cancelling
 * and for spotting duplicates, and m_idTexts holds the ids as received until send() has echoed
 * them. The revision agreed in initialize() decides which fields later answers carry.
 */
#include "mcp_server.h"

#include "json_rpc.h"
#include "mcp_errors.h"
#include "schema_check.h"

namespace corvena::mcp {

namespace {

using namespace corvena::jsonrpc;

// A revision older than this has neither structured results nor output schemas.
const QString structuredSince = QStringLiteral("2025-06-18");

// The dumped text keeps types apart: the number 1 gives 1 and the string "1" gives "1" with its
// quotes, so the two are different requests.
std::string key(const Json& id) {
    return id.dump();
}

// Narrower than a request id: a fraction such as 1.5 is refused.
bool isProgressToken(const Json& token) {
    return token.is_string() || token.is_number_integer() || token.is_number_unsigned();
}

} // namespace

// The order matters: initialize() falls back to the first entry.
const QStringList& Server::protocolVersions() {
    static const QStringList versions = {
        QStringLiteral("2025-11-25"),
        QStringLiteral("2025-06-18"),
        QStringLiteral("2025-03-26"),
        QStringLiteral("2024-11-05"),
    };
    return versions;
}

Server::Server(std::vector<std::unique_ptr<Tool>> tools, Info info, Writer write)
    : m_tools(std::move(tools))
    , m_info(std::move(info))
    , m_write(std::move(write)) {}

// Cancelling here, while the members still exist, lets a call that ends at once find its maps. One
// that ends later sees through its lifetime watch that the server is gone.
Server::~Server() {
    cancelAll();
}

void Server::cancelAll() {
    // Copies: a tool's cancel may end its call, which leaves the map.
    const auto calls = m_calls;
    for (const auto& [id, call] : calls)
        call->cancel();
}

// Every message but a refusal from read() leaves through here. Those without an id, or with a null
// one, have no stored text to look up.
void Server::send(const Json& message) {
    const Json* id = json::member(message, "id");
    if (!id || id->is_null())
        return m_write(line(message));
    const auto text = m_idTexts.find(key(*id));
    if (text == m_idTexts.end())
        return m_write(line(message));
    // Copied out first, since the erase below destroys the stored text.
    const QByteArray idText = text->second;
    // Kept while a call of that id still runs, to answer it the same way.
    if (!m_calls.count(text->first))
        m_idTexts.erase(text);
    m_write(line(message, idText));
}

void Server::receive(const QByteArray& text) {
    const Message message = read(text);
    if (const auto* refusal = std::get_if<Refusal>(&message)) {
        // Written directly with its own id text, so a refused message leaves the stored text of a
        // running call with the same id alone.
        m_write(line(refusal->reply, refusal->idText));
    } else if (const auto* request = std::get_if<Request>(&message)) {
        // The answer echoes the id as it came.
        m_idTexts[key(request->id)] = request->idText;
        answer(request->id, request->method, request->params);
    } else if (const auto* notification = std::get_if<Notification>(&message)) {
        if (notification->method == QLatin1String("notifications/cancelled"))
            cancelCall(notification->params);
        // notifications/initialized and any other notification need nothing.
    }
    // A response answers nothing this server asked: it sends no requests.
}

void Server::refuseTooLong(qsizetype limit) {
    send(error(nullptr, invalidRequest,
               QStringLiteral("Invalid Request: a message may be at most %1 bytes").arg(limit)));
}

void Server::answer(const Json& id, const QString& method, const Json& params) {
    // Null params, meaning none were given, pass this check, so the branches below test for an
    // object themselves where they need one.
    if (params.is_array())
        return send(error(id, invalidParams,
                          QStringLiteral("Invalid params: %1 takes an object").arg(method)));
    if (method == QLatin1String("initialize")) {
        const Json* version =
            params.is_object() ? json::member(params, "protocolVersion") : nullptr;
        if (!version || !version->is_string())
            return send(
                error(id, invalidParams,
                      QStringLiteral("Invalid params: \"protocolVersion\" must be a text")));
        return send(result(id, initialize(params)));
    }
    if (method == QLatin1String("ping"))
        return send(result(id, Json::object()));
    if (method == QLatin1String("tools/list")) {
        const Json* cursor = params.is_object() ? json::member(params, "cursor") : nullptr;
        if (cursor && !cursor->is_string())
            return send(error(id, invalidParams,
                              QStringLiteral("Invalid params: \"cursor\" must be a text")));
        // One page holds every tool, so no cursor leads anywhere.
        if (cursor)
            return send(error(id, invalidParams,
                              QStringLiteral("Invalid params: the list has no further page")));
        return send(result(id, listTools()));
    }
    if (method == QLatin1String("tools/call"))
        return startCall(id, params);
    send(error(id, methodNotFound, QStringLiteral("Method not found: %1").arg(method)));
}

// Expects "protocolVersion" to be present and a string, which answer() has checked. Asked for
// "2025-03-26", it agrees to that; asked for a revision not in the list, it offers "2025-11-25".
Json Server::initialize(const Json& params) {
    const QString asked = json::toQString(params.at("protocolVersion").get<std::string>());
    // The client's revision when this server speaks it, else this server's newest, which the
    // client may then refuse.
    m_version = protocolVersions().contains(asked) ? asked : protocolVersions().first();
    Json info = Json::object();
    info["name"] = json::toStd(m_info.name);
    if (speaksStructuredResults())
        info["title"] = json::toStd(m_info.title);
    info["version"] = json::toStd(m_info.version);
    Json answer = Json::object();
    answer["protocolVersion"] = json::toStd(m_version);
    answer["capabilities"] = Json{{"tools", Json{{"listChanged", false}}}};
    answer["serverInfo"] = std::move(info);
    if (!m_info.instructions.isEmpty())
        answer["instructions"] = json::toStd(m_info.instructions);
    return answer;
}

// For example, "2025-03-26" sorts before "2025-06-18", so that client gets no titles, output
// schemas or structured content.
bool Server::speaksStructuredResults() const {
    // Revisions are dates, so their texts sort in time order; before initialize, the newest.
    return m_version.isEmpty() || m_version >= structuredSince;
}

Json Server::listTools() const {
    Json tools = Json::array();
    for (const auto& tool : m_tools) {
        Json descriptor = tool->descriptor();
        if (!speaksStructuredResults()) {
            descriptor.erase("title");
            descriptor.erase("outputSchema");
        }
        tools.push_back(std::move(descriptor));
    }
    return Json{{"tools", std::move(tools)}};
}

// Mistakes in the request itself, such as an unknown tool or a malformed token, are answered here
// as JSON-RPC errors. Arguments that do not fit the tool's schema are left to runCall(), which
// reports them as a failed tool result.
void Server::startCall(const Json& id, const Json& params) {
    if (!params.is_object())
        return send(error(id, invalidParams,
                          QStringLiteral("Invalid params: tools/call takes the tool's \"name\"")));
    const Json* name = json::member(params, "name");
    if (!name || !name->is_string())
        return send(
            error(id, invalidParams, QStringLiteral("Invalid params: \"name\" must be a text")));
    Tool* tool = nullptr;
    // The loop does not stop at a match, so of two tools with the same name the later one is
    // called.
    for (const auto& candidate : m_tools) {
        if (json::toStd(candidate->name()) == name->get<std::string>())
            tool = candidate.get();
    }
    if (!tool)
        return send(error(
            id, invalidParams,
            QStringLiteral("Unknown tool: %1").arg(json::toQString(name->get<std::string>()))));
    const Json* arguments = json::member(params, "arguments");
    if (arguments && !arguments->is_object())
        return send(error(id, invalidParams,
                          QStringLiteral("Invalid params: \"arguments\" must be an object")));
    std::optional<Json> token;
    if (const Json* meta = json::member(params, "_meta")) {
        if (!meta->is_object())
            return send(error(id, invalidParams,
                              QStringLiteral("Invalid params: \"_meta\" must be an object")));
        if (const Json* given = json::member(*meta, "progressToken")) {
            if (!isProgressToken(*given))
                return send(error(id, invalidParams,
                                  QStringLiteral("Invalid params: \"progressToken\" must be a "
                                                 "text or a whole number")));
            token = *given;
        }
    }
    // Without this check a second call would replace the first one's entry in m_calls, and the
    // first could no longer be cancelled.
    if (m_calls.count(key(id)))
        return send(error(id, invalidRequest,
                          QStringLiteral("Invalid Request: a call with this id is still running")));
    std::function<void(double, const QString&)> progress;
    if (token) {
        const Lifetime::Watch alive = m_lifetime.watch();
        // The tool may still report a step after the server is destroyed, so the watch is asked
        // before `this` is used. The token is copied, as `params` does not outlive startCall().
        progress = [this, alive, token = *token](double value, const QString& message) {
            if (!alive.alive())
                return;
            Json step = Json::object();
            step["progressToken"] = token;
            step["progress"] = value;
            // Steps run from 0 to 1, so the total is fixed at 1.
            step["total"] = 1;
            if (!message.isEmpty())
                step["message"] = json::toStd(message);
            send(notification(QStringLiteral("notifications/progress"), std::move(step)));
        };
    }
    auto call = std::make_shared<ToolCall>(std::move(progress));
    // Registered before runCall(), which starts at once and may finish before it returns. Added
    // afterwards, the entry of such a call would never be removed.
    m_calls[key(id)] = call;
    runCall(id, tool, arguments ? *arguments : Json::object(), call);
}

// The id, arguments and call are taken by value because the coroutine goes on after startCall()
// has returned and its references are gone. Its share of `call` also keeps the ToolCall in being
// for the tool, whatever happens to the map entry.
QCoro::Task<> Server::runCall(Json id, Tool* tool, Json arguments, std::shared_ptr<ToolCall> call) {
    const Lifetime::Watch alive = m_lifetime.watch();
    ToolResult outcome;
    if (const auto problem = schemaProblem(tool->inputSchema(), arguments)) {
        outcome = ToolResult::failure(*problem);
    } else {
        try {
            outcome = co_await tool->call(std::move(arguments), *call);
        } catch (...) {
            outcome = callFailure(std::current_exception());
        }
    }
    // The server may have been destroyed during the await; from here on its members are used, so a
    // dead watch ends the coroutine.
    if (!alive.alive())
        co_return;
    // Removed before the answer is sent, because send() drops the id's text only once no call with
    // that id is running.
    m_calls.erase(key(id));
    // A cancelled call is not answered: the client has forgotten its id.
    if (!call->cancelled())
        send(result(id, callResult(outcome)));
    else
        m_idTexts.erase(key(id));
    // Emitted after the answer has gone to the writer, so a listener that shuts down on idle does
    // not cut it off.
    if (m_calls.empty())
        Q_EMIT idle();
}

Json Server::callResult(const ToolResult& outcome) const {
    Json answer = Json::object();
    // A success without text repeats its structured result as JSON, which also serves clients of
    // revisions without structuredContent. A failure's text is passed on as it is, even when
    // empty.
    QString text = outcome.text;
    if (text.isEmpty() && !outcome.isError)
        text = json::toQString(outcome.structured.dump());
    answer["content"] = Json::array({Json{{"type", "text"}, {"text", json::toStd(text)}}});
    // A failure may carry its object too (a failed job's state), so the model sees how far it got.
    if (speaksStructuredResults() && outcome.structured.is_object())
        answer["structuredContent"] = outcome.structured;
    answer["isError"] = outcome.isError;
    return answer;
}

// This comes from a notification, so malformed params are ignored without an error. The id must
// match in type as well: a requestId of "7" does not cancel call 7.
void Server::cancelCall(const Json& params) {
    if (!params.is_object())
        return;
    const Json* id = json::member(params, "requestId");
    if (!id)
        return;
    // An unknown id is a call already answered, or none: nothing to do.
    const auto found = m_calls.find(key(*id));
    if (found != m_calls.end()) {
        // A copy of the pointer, since cancelling may end the call at once and runCall() then
        // erases the entry `found` points to.
        const std::shared_ptr<ToolCall> call = found->second;
        call->cancel();
    }
}

} // namespace corvena::mcp
