// The MCP server's session, driven message by message with tools of the test's own: progress,
// cancellation, calls at the same time, tool failures; and its framing and argument checks.
#include "mcp/line_framing.h"
#include "mcp/mcp_server.h"
#include "mcp/schema_check.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace corvena;
using namespace corvena::mcp;

namespace {

// Opened by the test: the calls waiting on it go on.
class Gate : public QObject {
    Q_OBJECT
public:
    // The waiting calls resume from the event loop, so it runs until they have.
    void open() {
        // Emission only schedules the resumptions, so a test may read the answers once open()
        // returns, not right after this line.
        Q_EMIT opened();
        // Several passes, because a call that resumes may itself post work for a later pass. Too
        // few, and a test reading m_sent straight after open() would miss an answer.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
Q_SIGNALS:
    void opened();
};

// Tells its steps, waits on the gate (or its cancellation), then answers or fails as told.
class StepTool : public Tool {
public:
    // The tool borrows the gate, so the gate must outlive it. The fixture sees to this by the
    // order of its members.
    StepTool(Gate& gate, QString name)
        : m_gate(gate)
        , m_name(std::move(name)) {}

    QString name() const override { return m_name; }
    QString title() const override { return QStringLiteral("Steps"); }
    QString description() const override { return QStringLiteral("Steps, then an answer"); }
    // Nothing is listed as required, so an empty object is a valid call. The enum of "fail" is
    // what aCallOutsideTheSchemaNeverReachesTheTool breaks with "sometimes".
    Json inputSchema() const override {
        return Json::parse(R"({"type": "object", "properties": {
            "fail": {"type": "string", "enum": ["tool", "service", "none"]},
            "steps": {"type": "array", "items": {"type": "number"}}},
            "additionalProperties": false})");
    }
    // Runs up to the gate inside the server's receive(), so the progress is out and the call is in
    // flight when receive() returns. The arguments are taken by value because "fail" is read after
    // the wait, when the caller's own object may be gone.
    QCoro::Task<ToolResult> call(Json arguments, ToolCall& call) override {
        bool cancelled = false;
        // Opening the gate from the handler lets the call finish within the cancellation itself,
        // so the tests can check callsInFlight() right after it. The flag is set before the gate
        // opens, because the resumed call copies it into its result.
        call.setOnCancel([this, &cancelled] {
            cancelled = true;
            ++cancels;
            m_gate.open();
        });
        // Without "steps" the pointer is null and the only progress is the 0.5 told below.
        if (const Json* steps = json::optArray(arguments, "steps"))
            for (const Json& step : *steps)
                call.progress(step.get<double>(),
                              QStringLiteral("step %1").arg(step.get<double>()));
        // Repeated: sent once.
        call.progress(0.5, QStringLiteral("step 0.5"));
        // The signal is not remembered: an emission before this line is reached wakes nobody. A
        // test must therefore call receive() first and open() after it.
        co_await qCoro(&m_gate, &Gate::opened);
        // The handler holds a reference to a local of this call, so it is taken away before the
        // call can end.
        call.setOnCancel({});
        const QString fail = json::string(arguments, "fail", QStringLiteral("none"));
        // Failures come after the wait, so a call told to fail still stays in flight until its
        // gate is opened.
        if (fail == QLatin1String("tool"))
            throw ToolError(QStringLiteral("the tool says no"));
        // This is not a ToolError, so it shows that the server also turns an exception from a
        // service below into a tool failure with its message.
        if (fail == QLatin1String("service"))
            throw RenderException(QStringLiteral("ffmpeg failed: no space"));
        // Both values come back in the answer's structuredContent, where the tests read which tool
        // ran and whether it was cancelled.
        ToolResult result;
        result.structured["cancelled"] = cancelled;
        result.structured["tool"] = json::toStd(m_name);
        co_return result;
    }

    // Counts runs of the cancel handler, not cancelled results. It is public so that the tests can
    // read it through m_one and m_two.
    int cancels = 0;

private:
    // Borrowed, and shared by every call of this tool: one open() resumes all that wait on it.
    Gate& m_gate;
    QString m_name;
};

// Builds one tools/call request as the client would send it. The token may be a text or a number,
// as the tests pass "job-token" and 5; left null, the request has no "_meta" at all, which is how
// a client asks for no progress.
QByteArray call(int id, const QString& tool, const Json& arguments, const Json& token = nullptr) {
    Json params = {{"name", json::toStd(tool)}, {"arguments", arguments}};
    if (!token.is_null())
        params["_meta"] = {{"progressToken", token}};
    // dump() without an indent writes no line breaks, so the request is a single line.
    return QByteArray::fromStdString(
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}}.dump());
}

} // namespace

// Each test feeds client messages to receive() and reads what the server wrote from m_sent or
// m_lines. Calls stay in flight until their gate opens, so a test decides when and in what order
// they end.
class TestMcpServer : public QObject {
    Q_OBJECT

private:
    // One gate for each tool, so that either call can be ended first. They stand before m_server
    // because members are destroyed in reverse order, and the tools inside the server refer to
    // them.
    Gate m_first;
    Gate m_second;
    // The server owns both tools. These pointers hold from init() to cleanup() and must not be
    // used outside a test.
    StepTool* m_one = nullptr;
    StepTool* m_two = nullptr;
    // Parsed messages in the order they were written, which the tests rely on when they index
    // them.
    QList<Json> m_sent;
    // Kept beside the parsed form because parsing loses the spelling of a number: 1.50 and 1.5
    // become the same value.
    QList<QByteArray> m_lines; // as written
    std::unique_ptr<Server> m_server;

    QList<Json> sentOf(const char* kind) const {
        QList<Json> found;
        for (const Json& message : m_sent) {
            if (message.contains(kind))
                found << message;
        }
        return found;
    }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row, so ids, cancel counts and sent
    // messages start afresh every time.
    void init() {
        std::vector<std::unique_ptr<Tool>> tools;
        auto one = std::make_unique<StepTool>(m_first, QStringLiteral("one"));
        auto two = std::make_unique<StepTool>(m_second, QStringLiteral("two"));
        // The pointers must be taken before the tools are moved into the list, since one and two
        // are null after that.
        m_one = one.get();
        m_two = two.get();
        tools.push_back(std::move(one));
        tools.push_back(std::move(two));
        m_sent.clear();
        m_lines.clear();
        m_server = std::make_unique<Server>(std::move(tools), Server::Info{"t", "T", "1", ""},
                                            [this](const QByteArray& message) {
                                                // A line is a whole message, so a line break inside
                                                // one would cut it in two for the client. On failure
                                                // the macro returns from this lambda only: the
                                                // message is not recorded and the test goes on,
                                                // marked as failed.
                                                QVERIFY(!message.contains('\n'));
                                                m_sent << Json::parse(message.toStdString());
                                                m_lines << message;
                                            });
    }
    // Also runs after a test that failed half-way, so no call is carried into the next one.
    void cleanup() { m_server.reset(); }

    void progressRisesAndCarriesTheToken() {
        // Six steps go in, the five listed and the tool's own 0.5, and four messages come out. The
        // second 0.25 repeats its message, 0.1 is sent at a value just above 0.25, and 0.5 comes
        // after 1 was reached and is dropped.
        m_server->receive(
            call(1, QStringLiteral("one"), {{"steps", {0.0, 0.25, 0.25, 0.1, 1.0}}}, "job-token"));
        // The tool is waiting on its gate, so everything in m_sent so far is progress.
        QCOMPARE(m_server->callsInFlight(), 1);
        QList<double> values;
        QStringList messages;
        for (const Json& sent : m_sent) {
            QCOMPARE(sent.at("method").get<std::string>(), std::string("notifications/progress"));
            QCOMPARE(sent.at("params").at("progressToken").get<std::string>(),
                     std::string("job-token"));
            QCOMPARE(sent.at("params").at("total").get<int>(), 1);
            values << sent.at("params").at("progress").get<double>();
            messages << json::toQString(sent.at("params").at("message").get<std::string>());
        }
        // A step of the same value and message is dropped; one of a new message at a value that
        // does not rise is nudged up; none rises past 1 once 1 is reached.
        QCOMPARE(messages, QStringList({"step 0", "step 0.25", "step 0.1", "step 1"}));
        // The values are compared with each other and not with fixed numbers, so the size of the
        // nudge that lifts 0.1 above 0.25 is free to change.
        for (qsizetype i = 1; i < values.size(); ++i)
            QVERIFY2(values[i] > values[i - 1], qPrintable(QString::number(values[i])));
        QCOMPARE(values.last(), 1.0);
        m_first.open();
        // The answer is read as the last message: progress after it would break this.
        const Json answer = m_sent.last();
        QCOMPARE(answer.at("id").get<int>(), 1);
        QCOMPARE(answer.at("result").at("isError").get<bool>(), false);
        QCOMPARE(answer.at("result").at("structuredContent").at("tool").get<std::string>(),
                 std::string("one"));
        QCOMPARE(m_server->callsInFlight(), 0);
    }

    void noTokenNoProgress() {
        m_server->receive(call(2, QStringLiteral("one"), {{"steps", {0.1, 0.2}}}));
        m_first.open();
        // The tool told 0.1, 0.2 and 0.5, yet the one message is the answer.
        QCOMPARE(m_sent.size(), 1);
        QVERIFY(m_sent[0].contains("result"));
    }

    void callsRunAtTheSameTimeAndAnswerInTheOrderTheyEnd() {
        m_server->receive(call(1, QStringLiteral("one"), Json::object()));
        m_server->receive(call(2, QStringLiteral("two"), Json::object()));
        m_server->receive(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
        QCOMPARE(m_server->callsInFlight(), 2);
        QCOMPARE(m_sent.size(), 1); // the ping's answer did not wait for the calls
        // The later call is released first, so its answer must come first. Index 0 is the ping,
        // hence 2 at index 1 and 1 at index 2.
        m_second.open();
        m_first.open();
        QCOMPARE(m_sent.size(), 3);
        QCOMPARE(m_sent[1].at("id").get<int>(), 2);
        QCOMPARE(m_sent[2].at("id").get<int>(), 1);
    }

    void aCancelledCallStopsAndIsNotAnswered() {
        QSignalSpy idle(m_server.get(), &Server::idle);
        // A token is given so that progress would show: the 0.5 step is already counted in
        // "before", and a message sent during or after the cancellation would raise the count.
        m_server->receive(call(7, QStringLiteral("one"), Json::object(), 5));
        const qsizetype before = m_sent.size();
        m_server->receive(
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"user"}})");
        QCOMPARE(m_one->cancels, 1);
        QCOMPARE(m_sent.size(), before); // no answer, no progress after it
        QCOMPARE(m_server->callsInFlight(), 0);
        // The signal comes once, when the last call in flight has ended, and a cancelled call
        // counts as ended.
        QCOMPARE(idle.count(), 1);
        // An id the client reuses later is a new call.
        m_server->receive(call(7, QStringLiteral("one"), Json::object()));
        m_first.open();
        QCOMPARE(m_sent.last().at("id").get<int>(), 7);
        // The flag belongs to a single run of the tool, so the first call's cancellation must not
        // show in the second one's result.
        QCOMPARE(m_sent.last().at("result").at("structuredContent").at("cancelled").get<bool>(),
                 false);
    }

    void cancelAllCancelsEveryCall() {
        m_server->receive(call(1, QStringLiteral("one"), Json::object()));
        m_server->receive(call(2, QStringLiteral("two"), Json::object()));
        m_server->cancelAll();
        // Each tool has one call, so 2 means that both handlers ran.
        QCOMPARE(m_one->cancels + m_two->cancels, 2);
        QCOMPARE(m_server->callsInFlight(), 0);
        // Empty because cancelled calls are not answered, and without a token the 0.5 step was
        // never sent.
        QVERIFY(m_sent.isEmpty());
    }

    void idsAreEchoedAsTheyCame_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("message"); // ID: where the id goes
        const QByteArray ping = R"({"jsonrpc":"2.0","id":ID,"method":"ping"})";
        // This is 2 to the power of 64, one more than an unsigned 64-bit integer holds.
        QTest::newRow("past 64 bits") << QByteArray("18446744073709551616") << ping;
        QTest::newRow("a fraction's zeros") << QByteArray("1.50") << ping;
        QTest::newRow("an exponent") << QByteArray("1e2") << ping;
        QTest::newRow("minus zero") << QByteArray("-0") << ping;
        QTest::newRow("a string's escapes") << QByteArray(R"("\u00e9\/")") << ping;
        // The "id" inside params is a decoy: the answer must carry the one at the top level,
        // although it comes later and has spaces around it.
        QTest::newRow("spaced and after params")
            << QByteArray("2.0E+0")
            << QByteArray(R"({"jsonrpc":"2.0", "method":"ping", "params":{"id":1},  "id" :  ID })");
        // The wrong "jsonrpc" makes the answer an error, and that must carry the id as well.
        QTest::newRow("a refusal")
            << QByteArray("3.10") << QByteArray(R"({"jsonrpc":"1.0","id":ID,"method":"ping"})");
        // This call waits on the gate, so the id's spelling has to be kept until the answer is
        // written.
        QTest::newRow("a call answered later")
            << QByteArray("4.00")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":ID,"method":"tools/call","params":{"name":"one"}})");
    }
    void idsAreEchoedAsTheyCame() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, message);
        // replace() is case-sensitive, so only the capital ID is filled in and the "id" keys stay.
        m_server->receive(message.replace("ID", id));
        // Only the tools/call row has something waiting here; the other rows were answered within
        // receive().
        m_first.open();
        QCOMPARE(m_lines.size(), 1);
        // The comma is part of the check. Without it an id with extra digits, such as 1.500 for
        // 1.50, would pass.
        QVERIFY2(m_lines[0].startsWith(R"({"jsonrpc":"2.0","id":)" + id + ','),
                 m_lines[0].constData());
        // The rest of the line is the answer as ever.
        QVERIFY(m_sent[0].contains("result") || m_sent[0].contains("error"));
    }

    void anIdStillRunningIsRefused() {
        m_server->receive(call(1, QStringLiteral("one"), Json::object()));
        // Another tool but the same id: what counts is the id in flight, not the tool.
        m_server->receive(call(1, QStringLiteral("two"), Json::object()));
        QCOMPARE(m_sent.size(), 1);
        // The code JSON-RPC gives to an invalid request.
        QCOMPARE(m_sent[0].at("error").at("code").get<int>(), -32600);
        QCOMPARE(m_two->cancels, 0);
        m_first.open();
        // The refusal must not disturb the first call, which still gets its own answer under the
        // same id.
        QCOMPARE(m_sent.size(), 2);
    }

    void failuresAreToolErrors_data() {
        QTest::addColumn<QString>("fail");
        QTest::addColumn<QString>("text");
        QTest::newRow("the tool's own") << "tool"
                                        << "the tool says no";
        QTest::newRow("a service's, by its message") << "service"
                                                     << "ffmpeg failed: no space";
    }
    void failuresAreToolErrors() {
        QFETCH(QString, fail);
        QFETCH(QString, text);
        m_server->receive(call(1, QStringLiteral("one"), {{"fail", json::toStd(fail)}}));
        // The tool throws only after its wait, so without this there would be no answer to look
        // at.
        m_first.open();
        const Json& result = m_sent.last().at("result");
        QCOMPARE(result.at("isError").get<bool>(), true);
        // A failure carries only its message, as text in "content", so a client cannot take it for
        // a structured result.
        QVERIFY(!result.contains("structuredContent"));
        QCOMPARE(json::toQString(result.at("content").at(0).at("text").get<std::string>()), text);
    }

    void argumentsAreCheckedAgainstTheListedSchema_data() {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("problem"); // "" for none
        const QByteArray video = R"({"type": "object", "required": ["brief"],
            "additionalProperties": false, "properties": {
            "brief": {"type": "string", "minLength": 1},
            "runtime": {"type": "string", "enum": ["ffmpeg", "native"]},
            "jobs": {"type": "integer", "minimum": 1, "maximum": 64},
            "level": {"type": "number", "minimum": -40, "maximum": 0},
            "burn": {"type": "boolean"},
            "plan": {"type": "array", "minItems": 1, "items": {"type": "object",
                     "properties": {"seconds": {"type": "number", "maximum": 600}}}}}})";
        // 2.0 passes as an integer: what matters is the value having no fraction, not how it is
        // written.
        QTest::newRow("all well") << video << QByteArray(R"({"brief": "b", "jobs": 2.0})") << "";
        QTest::newRow("missing") << video << QByteArray("{}") << "\"brief\" is missing";
        QTest::newRow("unknown") << video << QByteArray(R"({"brief": "b", "x": 1})")
                                 << "\"x\" is not an argument of this tool";
        QTest::newRow("empty") << video << QByteArray(R"({"brief": ""})")
                               << "\"brief\" must not be empty";
        QTest::newRow("a number for a text")
            << video << QByteArray(R"({"brief": 5})") << "\"brief\" must be a text";
        QTest::newRow("outside the enum")
            << video << QByteArray(R"({"brief": "b", "runtime": "blender"})")
            << "\"runtime\" must be one of: ffmpeg, native";
        QTest::newRow("a fraction for a whole number")
            << video << QByteArray(R"({"brief": "b", "jobs": 1.5})")
            << "\"jobs\" must be a whole number";
        QTest::newRow("under the minimum")
            << video << QByteArray(R"({"brief": "b", "jobs": 0})") << "\"jobs\" must be at least 1";
        QTest::newRow("over the maximum") << video << QByteArray(R"({"brief": "b", "level": 6})")
                                          << "\"level\" must be at most 0";
        QTest::newRow("a text for true or false")
            << video << QByteArray(R"({"brief": "b", "burn": "yes"})")
            << "\"burn\" must be true or false";
        QTest::newRow("an empty list") << video << QByteArray(R"({"brief": "b", "plan": []})")
                                       << "\"plan\" must have at least 1 entries";
        // The problem names the full path, with list positions counted from 0. The first entry is
        // within the limit and the second, at 1e9, is over 600.
        QTest::newRow("inside a list")
            << video << QByteArray(R"({"brief": "b", "plan": [{"seconds": 1}, {"seconds": 1e9}]})")
            << "\"plan[1].seconds\" must be at most 600";
        QTest::newRow("not an object")
            << video << QByteArray("[]") << "the arguments must be an object";
    }
    void argumentsAreCheckedAgainstTheListedSchema() {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, value);
        QFETCH(QString, problem);
        // Asks the checker directly, without a server, so a row that fails points at the schema
        // rules themselves.
        const auto found =
            schemaProblem(Json::parse(schema.toStdString()), Json::parse(value.toStdString()));
        // No problem is compared as an empty text, which is what the "all well" row expects.
        QCOMPARE(found.value_or(QString()), problem);
    }

    void aCallOutsideTheSchemaNeverReachesTheTool() {
        // No gate is opened in this test: the answer has to come from receive() itself, before any
        // tool starts.
        m_server->receive(call(1, QStringLiteral("one"), {{"fail", "sometimes"}}));
        QCOMPARE(m_server->callsInFlight(), 0);
        // The client gets a tool result marked as an error, not a JSON-RPC error.
        QCOMPARE(m_sent.last().at("result").at("isError").get<bool>(), true);
        QCOMPARE(m_sent.last().at("result").at("content").at(0).at("text").get<std::string>(),
                 std::string("\"fail\" must be one of: tool, service, none"));
    }

    void linesAreFramed() {
        LineFraming framing(16);
        // One full line comes out of four breaks: the carriage return is cut off, the empty line
        // and the one of spaces are skipped, and the unfinished {"b" is kept for the next feed.
        QList<LineFraming::Line> lines = framing.feed("{\"a\":1}\r\n\n  \n{\"b\"");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, QByteArray("{\"a\":1}"));
        // The first bytes complete the kept half. The ten digits after the break stay waiting, and
        // ten more in the next feed make 20, over the limit of 16.
        lines = framing.feed(":2}\n0123456789");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, QByteArray("{\"b\":2}"));
        // Past the limit: told once, dropped to its end, the next line read as usual.
        lines = framing.feed("0123456789");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].tooLong);
        // The 100 bytes still belong to the line already reported, so they are dropped without a
        // second report. "last" has no line break yet and is held back.
        lines = framing.feed(QByteArray(100, 'x') + "\nok\nlast");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, QByteArray("ok"));
        // The input has ended, so what is held counts as a line even without its break.
        lines = framing.finish();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, QByteArray("last"));
    }
};

// Creates the QCoreApplication that Gate::open() needs to run the event loop, without a GUI.
QTEST_GUILESS_MAIN(TestMcpServer)
#include "tst_mcp_server.moc"
