// Runs `corvena mcp` as a process and speaks JSON-RPC to it line by line: what it refuses, with
// which error code, and that it keeps serving afterwards.
#include "json/json_fields.h"
#include "support/child_processes.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace corvena;

namespace {

// A corvena mcp process with its lines.
class McpProcess {
public:
    // Does not wait for the start to succeed. If the program cannot be started, no line ever
    // comes, and a test sees that as a null from next().
    McpProcess() {
        m_process.setProgram(QStringLiteral(CORVENA_CLI));
        m_process.setArguments({QStringLiteral("mcp")});
        test::endWithTest(m_process);
        m_process.start();
    }
    // Closing the input is the server's normal cue to leave, so it can finish its own clean-up
    // first. kill() is only for one that is still running 10 s later.
    ~McpProcess() {
        m_process.closeWriteChannel();
        // Also false when the test itself has already waited for the end. kill() then has no
        // process left to act on.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    McpProcess(const McpProcess&) = delete;
    McpProcess& operator=(const McpProcess&) = delete;

    // For closing the input, sending signals and reading exit codes. Output read directly from
    // here bypasses next() and is not added to lines.
    QProcess& process() { return m_process; }

    // The caller supplies the newline, and one call may carry several lines. With a long line this
    // can return while part of it is still buffered; the waiting in next() goes on writing it.
    void send(const QByteArray& line) {
        m_process.write(line);
        m_process.waitForBytesWritten(10000);
    }

    // The next line of standard output as JSON; null after 10 s without one.
    Json next() {
        QElapsedTimer waited;
        waited.start();
        // Readiness can be signalled for half a line, so the loop waits for a whole one, in slices
        // of 200 ms, and the 10 s cover all of them together.
        while (!m_process.canReadLine() && waited.elapsed() < 10000)
            m_process.waitForReadyRead(200);
        if (!m_process.canReadLine())
            return nullptr;
        const QByteArray line = m_process.readLine();
        lines << line;
        // With exceptions off, text that is not JSON gives a discarded value, which is neither
        // null nor an object. is_object() therefore rules out both a timeout and garbage.
        return Json::parse(line.toStdString(), nullptr, false);
    }

    // Newlines are kept. Failure messages use value(0), which gives an empty array when nothing
    // was read, where at(0) would abort.
    QList<QByteArray> lines; // every line read

private:
    QProcess m_process;
};

// A complete request line, newline included. The job id is pasted in unescaped, so it must hold no
// quote or backslash.
QByteArray status(int id, const char* job) {
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id) +
           QByteArrayLiteral(",\"method\":\"tools/call\",\"params\":{\"name\":"
                             "\"video_status\",\"arguments\":{\"id\":\"") +
           job + QByteArrayLiteral("\"}}}\n");
}

// The text of a tool call's answer, and whether it is an error.
std::pair<QString, bool> toolAnswer(const Json& answer) {
    // The reference points into the argument, but the returned pair holds its own values, so
    // callers may pass the temporary from next(). A protocol error has no "result", so at() throws
    // for it; this is only for tools that answered, even if with isError.
    const Json& result = answer.at("result");
    return {json::toQString(result.at("content").at(0).at("text").get<std::string>()),
            result.at("isError").get<bool>()};
}

// The cheapest request with an answer, used to show that a server is still serving. Includes its
// newline.
QByteArray ping(int id) {
    return QByteArrayLiteral("{\"jsonrpc\":\"2.0\",\"id\":") + QByteArray::number(id) +
           QByteArrayLiteral(",\"method\":\"ping\"}\n");
}

} // namespace

// Tests of the server as a client sees it. init() and cleanup() run around each data row too, so
// no row finds the jobs of another. The servers are local to the tests and so have ended before
// cleanup() takes their environment away.
class TestCorvenaMcp : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;

private Q_SLOTS:
    void init() { m_env = std::make_unique<test::IsolatedEnvironment>(); }
    // Drops the old environment before the next init() builds one. Assigning over it would
    // construct the new one while the old still existed.
    void cleanup() { m_env.reset(); }

    // The rows go from lines that are not JSON (-32700), through malformed requests (-32600) and
    // an unknown method (-32601), to bad parameters (-32602). A row's line has no newline; the
    // test adds it. The expected id is null where the request gave no usable one, else the
    // request's own.
    void protocolErrors_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("id"); // the answer's id as JSON text
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        // Cut off after "method":, so the id 1 is there to see, but an unparsable line has no id
        // to answer with.
        QTest::newRow("not JSON") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":)")
                                  << QByteArray("null") << -32700 << "Parse error";
        // The byte 0xff occurs nowhere in UTF-8. The escaped quote after it also ends the hex
        // escape, which would swallow any hex digit that followed.
        QTest::newRow("not UTF-8")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}")
            << QByteArray("null") << -32700 << "Parse error";
        // The brackets balance, so this is well-formed JSON, and only the depth of 200 can be the
        // reason for refusing it.
        QTest::newRow("nested past the limit") << QByteArray(200, '[') + QByteArray(200, ']')
                                               << QByteArray("null") << -32700 << "Parse error";
        // The ping inside would be valid by itself; it is the array around it that is refused.
        QTest::newRow("a batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])")
                                 << QByteArray("null") << -32600 << "batches";
        QTest::newRow("not an object")
            << QByteArray("42") << QByteArray("null") << -32600 << "JSON object";
        QTest::newRow("no jsonrpc member") << QByteArray(R"({"id":2,"method":"ping"})")
                                           << QByteArray("2") << -32600 << "\"jsonrpc\"";
        QTest::newRow("JSON-RPC 1.0") << QByteArray(R"({"jsonrpc":"1.0","id":3,"method":"ping"})")
                                      << QByteArray("3") << -32600 << "\"jsonrpc\"";
        // A null id does not make the request a notification, which would get no answer at all: it
        // is refused with an error.
        QTest::newRow("a null id") << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"ping"})")
                                   << QByteArray("null") << -32600 << "\"id\"";
        QTest::newRow("an object id")
            << QByteArray(R"({"jsonrpc":"2.0","id":{"n":1},"method":"ping"})") << QByteArray("null")
            << -32600 << "\"id\"";
        QTest::newRow("a method that is a number")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":7})") << QByteArray("4") << -32600
            << "\"method\"";
        QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":5})") << QByteArray("5")
                                   << -32600 << "\"method\"";
        QTest::newRow("params that are a text")
            << QByteArray(R"({"jsonrpc":"2.0","id":6,"method":"ping","params":"x"})")
            << QByteArray("6") << -32600 << "\"params\"";
        // The id is compared as JSON text, so a text id keeps its quotes here. This row also shows
        // that ids need not be numbers.
        QTest::newRow("an unknown method")
            << QByteArray(R"({"jsonrpc":"2.0","id":"seven","method":"videos/render"})")
            << QByteArray("\"seven\"") << -32601 << "Method not found: videos/render";
        QTest::newRow("initialize without a version")
            << QByteArray(R"({"jsonrpc":"2.0","id":8,"method":"initialize","params":{}})")
            << QByteArray("8") << -32602 << "\"protocolVersion\"";
        QTest::newRow("tools/list with positional params")
            << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/list","params":[1]})")
            << QByteArray("9") << -32602 << "takes an object";
        // The whole list fits on one page, so any cursor a client sends, such as "2", is one the
        // server did not hand out.
        QTest::newRow("tools/list past its only page")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":10,"method":"tools/list","params":{"cursor":"2"}})")
            << QByteArray("10") << -32602 << "no further page";
        QTest::newRow("tools/call without a name")
            << QByteArray(R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{}})")
            << QByteArray("11") << -32602 << "\"name\"";
        QTest::newRow("tools/call of an unknown tool")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"x"}})")
            << QByteArray("12") << -32602 << "Unknown tool: x";
        QTest::newRow("tools/call with arguments that are a list")
            << QByteArray(R"({"jsonrpc":"2.0","id":13,"method":"tools/call",)"
                          R"("params":{"name":"list_voices","arguments":[]}})")
            << QByteArray("13") << -32602 << "\"arguments\"";
        QTest::newRow("tools/call with a progress token that is an object")
            << QByteArray(R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":)"
                          R"({"name":"list_voices","_meta":{"progressToken":{}}}})")
            << QByteArray("14") << -32602 << "\"progressToken\"";
        // The padding alone is 5 x 1024 x 1024 = 5242880 bytes, against a limit of 4194304. The id
        // 15 stands at the front, yet the answer carries null.
        QTest::newRow("a line past 4 MiB")
            << QByteArray(R"({"jsonrpc":"2.0","id":15,"method":"ping","params":{"pad":")") +
                   QByteArray(5 * 1024 * 1024, 'a') + QByteArray(R"("}})")
            << QByteArray("null") << -32600 << "at most 4194304 bytes";
    }
    void protocolErrors() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, id);
        QFETCH(int, code);
        QFETCH(QString, says);
        McpProcess mcp;
        mcp.send(line + '\n');
        const Json answer = mcp.next();
        QVERIFY2(answer.is_object(), mcp.lines.value(0).left(300).constData());
        QCOMPARE(answer.value("jsonrpc", ""), std::string("2.0"));
        // Comparing the dumped text keeps the number 2 and the text "2" apart.
        QCOMPARE(QByteArray::fromStdString(answer.at("id").dump()), id);
        QCOMPARE(answer.at("error").at("code").get<int>(), code);
        const QString message =
            json::toQString(answer.at("error").at("message").get<std::string>());
        QVERIFY2(message.contains(says), qPrintable(message));
        QVERIFY(!answer.contains("result"));
        // The session goes on: the next request is answered as usual.
        mcp.send(ping(99));
        // This must be the very next line, so a refused line may give one answer and no more. For
        // the 5 MiB row, that means the remainder of the line must not be taken for further
        // requests.
        const Json pong = mcp.next();
        // Compared as text, so the order of the members counts, and an extra one would fail.
        QCOMPARE(QByteArray::fromStdString(pong.dump()),
                 QByteArray(R"({"jsonrpc":"2.0","id":99,"result":{}})"));
    }

    // Sends three notifications, a response nobody asked for and an empty line, then a ping.
    // Nothing is waited for in between: a wrong answer to any of the five would be read in place
    // of the ping's and fail on the id 41.
    void notificationsAndResponsesAreNeverAnswered() {
        McpProcess mcp;
        mcp.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                 "\n"
                 R"({"jsonrpc":"2.0","method":"no/such/notification","params":{}})"
                 "\n"
                 R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":77}})"
                 "\n"
                 R"({"jsonrpc":"2.0","id":40,"result":{}})"
                 "\n"
                 "\n");
        mcp.send(ping(41));
        QCOMPARE(mcp.next().at("id").get<int>(), 41);
    }

    void linesMayEndWithCarriageReturns() {
        McpProcess mcp;
        mcp.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n");
        QCOMPARE(mcp.next().at("id").get<int>(), 1);
    }

    // A revision the server knows is agreed to as asked; for anything else it offers its newest,
    // 2025-11-25. Titles and output schemas appear from 2025-06-18 on, so "structured" follows the
    // agreed revision, not the one asked for.
    void initializeAgreesOnARevision_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("agreed");
        QTest::addColumn<bool>("structured"); // tools carry titles and output schemas
        QTest::newRow("the newest") << "2025-11-25"
                                    << "2025-11-25" << true;
        QTest::newRow("the one before") << "2025-06-18"
                                        << "2025-06-18" << true;
        QTest::newRow("before structured results") << "2025-03-26"
                                                   << "2025-03-26" << false;
        QTest::newRow("the first") << "2024-11-05"
                                   << "2024-11-05" << false;
        QTest::newRow("one from the future") << "2031-01-01"
                                             << "2025-11-25" << true;
        QTest::newRow("not a revision") << "latest"
                                        << "2025-11-25" << true;
    }
    void initializeAgreesOnARevision() {
        QFETCH(QString, asked);
        QFETCH(QString, agreed);
        QFETCH(bool, structured);
        McpProcess mcp;
        // Nested lists of pairs that start with a text become JSON objects, so "params" and
        // "clientInfo" are objects here, not arrays.
        Json initialize = {{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "initialize"},
                           {"params",
                            {{"protocolVersion", json::toStd(asked)},
                             {"capabilities", Json::object()},
                             {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}};
        mcp.send(QByteArray::fromStdString(initialize.dump()) + '\n');
        const Json answer = mcp.next();
        QVERIFY2(answer.contains("result"), mcp.lines.value(0).constData());
        const Json& result = answer.at("result");
        QCOMPARE(json::toQString(result.at("protocolVersion").get<std::string>()), agreed);
        QVERIFY(result.at("capabilities").contains("tools"));
        QCOMPARE(result.at("serverInfo").at("name").get<std::string>(), std::string("corvena"));
        // Two lines in one write. The notification gets no answer, so the next line read belongs
        // to tools/list.
        mcp.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                 "\n"
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                 "\n");
        const Json listed = mcp.next();
        QVERIFY(listed.contains("result"));
        for (const Json& tool : listed.at("result").at("tools")) {
            QCOMPARE(tool.contains("outputSchema"), structured);
            QCOMPARE(tool.contains("title"), structured);
            QCOMPARE(tool.at("inputSchema").at("type").get<std::string>(), std::string("object"));
        }
    }

    void twoServersShareTheJobApisStore() {
        // Two assistants, each with its corvena mcp, and the job API: one store for all.
        McpProcess first;
        McpProcess second;
        // Both servers are running by now, so the second has to open the store while the first may
        // have it open. Reusing the id 1 is fine, as each process is a session of its own.
        for (McpProcess* mcp : {&first, &second}) {
            mcp->send(status(1, "vid_00000000000000000001"));
            const auto [text, isError] = toolAnswer(mcp->next());
            QVERIFY(isError);
            QCOMPARE(text, QStringLiteral("there is no video job vid_00000000000000000001"));
        }
        const QString jobs = m_env->dataHome() + QStringLiteral("/Corvena/Corvena Studio/");
        // Asking after an unknown job is enough to create the store, so no video has to be made
        // for this check.
        QVERIFY(QFileInfo::exists(jobs + QStringLiteral("jobs/jobs.sqlite")));
        QVERIFY(!QFileInfo::exists(jobs + QStringLiteral("mcp-jobs")));
    }

    void withoutAJobStoreTheOtherToolsStillServe() {
        const QString folder = m_env->dataHome() + QStringLiteral("/Corvena/Corvena Studio");
        QVERIFY(QDir().mkpath(folder));
        // With a plain file of this name in the way, the folder "jobs" cannot be created, whatever
        // rights the test runs with.
        QFile blocker(folder + QStringLiteral("/jobs"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the store's folder goes
        blocker.close();
        McpProcess mcp;
        mcp.send(status(1, "vid_00000000000000000001"));
        const auto [text, isError] = toolAnswer(mcp.next());
        QVERIFY(isError);
        // Only the beginning is compared; the message goes on with details of the folder.
        QVERIFY2(text.startsWith(QStringLiteral("videos cannot be made here: the folder ")),
                 qPrintable(text));
        mcp.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_voices"}})"
                 "\n");
        QCOMPARE(toolAnswer(mcp.next()).second, false);
        // The error stream is read after the process has ended, so nothing can still be on its
        // way.
        mcp.process().closeWriteChannel();
        QVERIFY(mcp.process().waitForFinished(10000));
        QVERIFY(mcp.process().readAllStandardError().contains("videos cannot be made here"));
    }

    // 143 is 128 + 15, the number of SIGTERM: the code a shell reports for a process ended by that
    // signal. Here the server has to exit with it by itself.
    void aJobRunningWhenTheSessionEndsIsInterrupted_data() {
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the input's end") << false << 0;
        QTest::newRow("SIGTERM") << true << 143;
    }
    void aJobRunningWhenTheSessionEndsIsInterrupted() {
        QFETCH(bool, bySignal);
        QFETCH(int, exitCode);
        QByteArray id;
        {
            // The inner block ends the first server before the second one starts, so that the job
            // is found in the store and not in a live process. Only the id outlives the block.
            McpProcess mcp;
            mcp.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)"
                     R"("make_video","arguments":{"sample":true}}})"
                     "\n");
            const Json made = mcp.next();
            QVERIFY2(made.contains("result"), mcp.lines.value(0).constData());
            id = QByteArray::fromStdString(
                made.at("result").at("structuredContent").at("id").get<std::string>());
            // Until its render runs.
            std::string state;
            // Ids start at 2 because 1 was the make_video call. Up to 598 questions with 100 ms
            // before each give the render about a minute to start.
            for (int asked = 2; state != "rendering" && asked < 600; ++asked) {
                QTest::qWait(100);
                mcp.send(status(asked, id.constData()));
                state =
                    mcp.next().at("result").at("structuredContent").at("state").get<std::string>();
                // Any other state, such as a failure or a render that is already done, ends the
                // test here instead of using up the minute.
                QVERIFY2(state == "queued" || state == "rendering", state.c_str());
            }
            QCOMPARE(state, std::string("rendering"));
            if (bySignal)
                ::kill(mcp.process().processId(), SIGTERM);
            else
                mcp.process().closeWriteChannel();
            // Within a second or two, not after the render or the 5 s a stuck command gets.
            QElapsedTimer stopping;
            stopping.start();
            // Waits far longer than is allowed, so that a slow stop is reported with its measured
            // time by the next check, not as a bare timeout.
            QVERIFY(mcp.process().waitForFinished(20000));
            QVERIFY2(stopping.elapsed() < 4500, qPrintable(QString::number(stopping.elapsed())));
            // A process that the signal itself had ended would count as a crash exit. NormalExit
            // shows that the server caught SIGTERM and left in order.
            QCOMPARE(mcp.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(mcp.process().exitCode(), exitCode);
        }
        // The next session knows the job, and how it ended; its files are gone.
        McpProcess again;
        again.send(status(1, id.constData()));
        const Json job = again.next().at("result").at("structuredContent");
        QCOMPARE(job.at("state").get<std::string>(), std::string("failed"));
        QCOMPARE(job.at("error").get<std::string>(), std::string("interrupted"));
        // The job's record stays in the store, but the folder named after its id must be gone.
        QVERIFY(!QFileInfo::exists(m_env->dataHome() +
                                   QStringLiteral("/Corvena/Corvena Studio/jobs/") +
                                   QString::fromLatin1(id)));
    }

    void aClientThatStopsReadingDoesNotStopSigterm() {
        // Standard output into a pipe that is full before the server starts, and that its
        // reader never reads.
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("stdout")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // The reader has to come first: a non-blocking open for writing fails while a FIFO has no
        // reader. It also has to stay open, or writing would fail with a broken pipe instead of
        // waiting.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        const auto closeReader = qScopeGuard([reader] { ::close(reader); });
        const int filler = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(filler >= 0);
        const auto closeFiller = qScopeGuard([filler] { ::close(filler); });
        // On Linux a write of up to 4096 bytes goes into a pipe whole or not at all. Whole pages
        // therefore may leave a gap, which the single bytes of the second loop fill.
        const QByteArray page(4096, '\n');
        while (::write(filler, page.constData(), page.size()) > 0) {
        }
        while (::write(filler, "\n", 1) > 0) {
        }
        // Shows that the last write failed because the pipe is full and for no other reason.
        // Nothing that could change errno may come between.
        QCOMPARE(errno, EAGAIN);

        // A plain QProcess, since the output must be redirected before the start. Being declared
        // after the two guards, it is destroyed before they close the pipe.
        QProcess mcp;
        mcp.setProgram(QStringLiteral(CORVENA_CLI));
        mcp.setArguments({QStringLiteral("mcp")});
        // The child opens the FIFO by name and so gets an open file of its own, without the
        // O_NONBLOCK of the filler: its writes really block.
        mcp.setStandardOutputFile(QFile::decodeName(fifo));
        test::endWithTest(mcp);
        mcp.start();
        QVERIFY(mcp.waitForStarted());
        // More requests than standard input holds: they are all taken only by a server that
        // goes on reading while its answers wait.
        QByteArray requests;
        // A ping is 40 bytes plus the digits of its id, so 4000 of them make 174893 bytes, well
        // over the 65536 a Linux pipe holds by default.
        for (int id = 1; id <= 4000; ++id)
            requests += ping(id);
        mcp.write(requests);
        // At most 200 waits of 100 ms, 20 s in all. bytesToWrite() reaches 0 only when the server
        // has made room for the last request.
        for (int wait = 0; wait < 200 && mcp.bytesToWrite() > 0; ++wait)
            mcp.waitForBytesWritten(100);
        QCOMPARE(mcp.bytesToWrite(), 0);
        ::kill(mcp.processId(), SIGTERM);
        QVERIFY(mcp.waitForFinished(20000));
        QCOMPARE(mcp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(mcp.exitCode(), 143);
    }

    // Standard output's open file is shared with whoever started the server (and with
    // standard error under 2>&1): it is left blocking, even after a SIGKILL.
    void theOutputsOpenFileIsLeftAsFound() {
        // Close-on-exec keeps these two descriptors out of the server. The copy dup2() makes does
        // not inherit that flag, so standard output stays open in it.
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        const auto closeEnds = qScopeGuard([ends] {
            ::close(ends[0]);
            ::close(ends[1]);
        });
        const int writeEnd = ends[1];
        QProcess mcp;
        mcp.setProgram(QStringLiteral(CORVENA_CLI));
        mcp.setArguments({QStringLiteral("mcp")});
        // After dup2() the server's standard output and writeEnd are one open file. O_NONBLOCK
        // belongs to the open file, not to the descriptor, so a change made by the server can be
        // seen through writeEnd.
        test::endWithTest(mcp, SIGKILL, [writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        mcp.start();
        QVERIFY(mcp.waitForStarted());
        mcp.write(ping(1));
        // Its answer shows the output is set up.
        QByteArray answer;
        QElapsedTimer waited;
        waited.start();
        while (!answer.contains('\n') && waited.elapsed() < 20000) {
            char buffer[4096];
            // Only the read end is made non-blocking, so that the loop can time out. It is a
            // different open file from the write end, whose flags are what the test checks.
            const int flags = ::fcntl(ends[0], F_GETFL);
            ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK);
            // The test holds a write end itself, so a dead server does not show as end of file
            // here; it shows as the 20 s running out.
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got > 0)
                answer += QByteArray(buffer, got);
            else
                QTest::qWait(20);
        }
        QVERIFY(answer.contains("\"id\":1"));
        ::kill(mcp.processId(), SIGKILL);
        QVERIFY(mcp.waitForFinished(10000));
        // SIGKILL gives the server no chance to put anything back, so the flag can only be clear
        // if it was not left set while serving.
        QCOMPARE(::fcntl(writeEnd, F_GETFL) & O_NONBLOCK, 0);
    }

    void theInputsEndEndsTheServerOnlyAfterItsAnswers() {
        // A script that writes its requests and closes its end still gets every answer.
        McpProcess mcp;
        mcp.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_voices"}})"
                 "\n");
        mcp.send(ping(2));
        mcp.process().closeWriteChannel();
        QVERIFY(mcp.process().waitForFinished(30000));
        QCOMPARE(mcp.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(mcp.process().exitCode(), 0);
        QList<int> ids;
        // Splitting leaves an empty piece after the last newline, which the loop skips.
        for (const QByteArray& line : mcp.process().readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            // Parsed with exceptions on, unlike in next(): a stray log line on standard output
            // throws and fails the test.
            const Json answer = Json::parse(line.toStdString()); // only protocol lines
            ids << answer.at("id").get<int>();
            if (ids.last() == 1)
                QCOMPARE(answer.at("result").at("isError").get<bool>(), false);
        }
        // The two answers may come in either order. Comparing the sorted list still catches a
        // missing or a doubled one.
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, QList<int>({1, 2}));
        // The error stream tells what is serving, so standard output stays the protocol's.
        QVERIFY(mcp.process().readAllStandardError().contains("corvena mcp: serving"));
    }
};

// Runs with a QCoreApplication, which QProcess and qWait() can work with, so no display is needed.
QTEST_GUILESS_MAIN(TestCorvenaMcp)
#include "tst_corvena_mcp.moc"
