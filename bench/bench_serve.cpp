// The job API's throughput and latency: N jobs of the sample plan queued on `corvena serve`
// against the same N renders as back-to-back `corvena render` runs (in the order A B B A, half
// the runs each time, so a machine whose load drifts weighs on both alike), and the latency of
// GET /v1/videos/{id} asked 50 times a second over one kept-alive connection while the jobs
// render. Loopback only; every loop is bounded.
//   bench_serve PATH/TO/corvena [N]      (default N = 20)
#include "json/json_fields.h"
#include "models/sample_plan.h"
#include "render/render_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace corvena;
using Steady = std::chrono::steady_clock;

namespace {

// One kept-alive HTTP/1.1 connection to 127.0.0.1, for plain requests with a Content-Length.
class Connection {
public:
    // If connecting fails, m_fd goes back to -1: exchange then answers status 0 and the destructor
    // has nothing to close.
    explicit Connection(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Sends small requests at once instead of holding them back to be merged, which would show
        // up in the latencies.
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The status and body of one exchange; status 0 when the connection failed.
    std::pair<int, std::string> exchange(const std::string& request) {
        // A partial send counts as a failed exchange. MSG_NOSIGNAL turns writing to a closed
        // connection into an error return instead of a SIGPIPE that ends the process.
        if (m_fd < 0 ||
            ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return {0, {}};
        // Starts empty for each exchange, so a connection carries one request at a time: the
        // answer must be read in full before the next is sent.
        std::string data;
        char buffer[16384];
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        while (true) {
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const auto at = data.find("Content-Length: ");
                    // The comparison also covers a missing header, since npos is greater than any
                    // position, and ignores the same words inside the body. 16 is the length of
                    // "Content-Length: "; stoul stops at the line's end.
                    length = at < headEnd ? std::stoul(data.substr(at + 16)) : 0;
                }
            }
            // The 4 is the blank line that ends the head. With headEnd = 120 and length = 50 the
            // answer is complete at 174 bytes.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length)
                break;
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return {0, {}};
            data.append(buffer, std::size_t(got));
        }
        // In "HTTP/1.1 200 OK" the three digits of the status begin at offset 9.
        const int status = std::stoi(data.substr(9, 3));
        std::string body = data.substr(headEnd + 4, length);
        return {status, body};
    }

private:
    int m_fd = -1;
};

// Takes the nearest rank in a sorted copy: the 0.5 rounds share × (size - 1) to the closest index.
// With 101 values, 0.5 gives index 50, 0.99 gives 99 and 1.0 gives 100, the maximum. No values
// give 0.
double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5));
    return values[index];
}

// `corvena serve` in the environment given, on a free port.
struct Server {
    QProcess process;
    int port = 0;
    std::string token;

    // Asks for the token in a separate run that prints it, then starts the server and reads its
    // port from standard error. Both runs inherit this process's environment, so main must have
    // set it before. True needs both a port and a token.
    bool start(const QString& corvena) {
        QProcess print;
        print.start(corvena, {"serve", "--print-token"});
        print.waitForFinished(30000);
        token = print.readAllStandardOutput().trimmed().toStdString();
        process.start(corvena, {"serve", "--port", "0"});
        if (!process.waitForStarted())
            return false;
        // Matches the address the server reports: ":43127/v1" gives 43127. As /v1 must follow the
        // digits, a port that has arrived only in part can't match.
        static const QRegularExpression listening(QStringLiteral(":(\\d+)/v1"));
        QByteArray errors;
        QElapsedTimer timer;
        timer.start();
        // Ends once the port is known, after 30 seconds, or as soon as the process exits. errors
        // grows from pass to pass, so a line split over two reads still matches.
        while (port == 0 && timer.elapsed() < 30000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(errors));
            if (match.hasMatch())
                port = match.captured(1).toInt();
        }
        if (port == 0)
            std::fprintf(stderr, "corvena serve did not start: %s\n", errors.constData());
        return port > 0 && !token.empty();
    }
    // Asks the server to end and gives it 15 seconds before killing it; the last wait lets the
    // process be collected before its QProcess is destroyed.
    ~Server() {
        process.terminate();
        if (!process.waitForFinished(15000))
            process.kill();
        process.waitForFinished(5000);
    }

    // Content-Length is sent only with a body; GET and DELETE end at the blank line.
    std::string request(const std::string& method, const std::string& path,
                        const std::string& body = {}) const {
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           "Authorization: Bearer " + token + "\r\n";
        if (!body.empty())
            text +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        return text + "\r\n" + body;
    }
};

// Wall seconds of `count` back-to-back `corvena render` runs of the request file.
double renderBackToBack(const QString& corvena, const QString& request, const QString& output,
                        int count) {
    // The time includes starting a process for each video, a cost the running server doesn't have
    // for each job.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QProcess render;
        render.start(corvena, {"render", request, "-o", output});
        if (!render.waitForFinished(600000) || render.exitCode() != 0) {
            std::fprintf(stderr, "corvena render failed: %s\n",
                         render.readAllStandardError().constData());
            std::exit(1);
        }
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Wall seconds from the first POST of `count` jobs to the last one done, with the latencies
// (milliseconds) of the GETs asked meanwhile.
double queueOnServer(const Server& server, const std::string& body, int count,
                     std::vector<double>& latencies) {
    // Used by this thread alone; the reader opens its own connection, because two threads on one
    // would take each other's answers.
    Connection control(server.port);
    std::vector<std::string> ids;
    QElapsedTimer timer;
    timer.start();
    // All jobs are queued before the first is waited for. 202 means accepted, not rendered.
    for (int i = 0; i < count; ++i) {
        const auto [status, answer] = control.exchange(server.request("POST", "/v1/videos", body));
        if (status != 202) {
            std::fprintf(stderr, "POST answered %d: %s\n", status, answer.c_str());
            std::exit(1);
        }
        ids.push_back(Json::parse(answer)["id"].get<std::string>());
    }
    std::atomic<bool> finished{false};
    std::mutex latencyMutex;
    // Asks for the job being rendered (the oldest unfinished one), 50 times a second.
    std::thread reader([&] {
        Connection connection(server.port);
        std::size_t next = 0;
        while (!finished && next < ids.size()) {
            // The clock covers the exchange but not the parsing of its answer below.
            const auto start = Steady::now();
            const auto [status, answer] =
                connection.exchange(server.request("GET", "/v1/videos/" + ids[next]));
            const double ms =
                std::chrono::duration<double, std::milli>(Steady::now() - start).count();
            // Ends only the reader; the loop below asks for the same jobs and decides whether the
            // run has failed.
            if (status != 200)
                break;
            {
                const std::lock_guard lock(latencyMutex);
                latencies.push_back(ms);
            }
            if (Json::parse(answer)["state"] == "done")
                ++next;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Waiting in the order of the ids is enough: a job that finished earlier is found done at the
    // first ask.
    for (const std::string& id : ids) {
        while (timer.elapsed() < 3600 * 1000) {
            const auto [status, answer] =
                control.exchange(server.request("GET", "/v1/videos/" + id));
            // "gone" is this program's own word for any answer but 200, including a broken
            // connection, and ends the run like a failed job.
            const std::string state = status == 200
                                          ? Json::parse(answer)["state"].get<std::string>()
                                          : std::string("gone");
            if (state == "done")
                break;
            if (state == "failed" || state == "cancelled" || state == "gone") {
                std::fprintf(stderr, "job %s ended %s: %s\n", id.c_str(), state.c_str(),
                             answer.c_str());
                std::exit(1);
            }
            // The end of the last job can be noticed some 50 ms late, which is part of the time
            // returned.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Taken before the reader is joined and the jobs are deleted, so neither counts as rendering
    // time.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    finished = true;
    // The reader uses ids and latencies by reference, so it must have ended before the caller
    // reads the figures.
    reader.join();
    // Deleted, so the next half starts from an empty folder as the renders do.
    for (const std::string& id : ids)
        control.exchange(server.request("DELETE", "/v1/videos/" + id));
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_serve PATH/TO/corvena [N]\n");
        return 2;
    }
    const QString corvena = QString::fromLocal8Bit(argv[1]);
    // At least 2, so that half is at least 1 and the averages never divide by zero. An odd N loses
    // one: 7 gives halves of 3, 6 renders each way.
    const int count = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    // Declared before the server, so it is destroyed after it: the server process has been stopped
    // when its folders are removed.
    QTemporaryDir work;
    // Child processes inherit these, so server and renders share a fresh configuration and data
    // folder instead of the user's own. They must be set before the first process starts.
    qputenv("XDG_CONFIG_HOME", (work.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (work.path() + "/data").toLocal8Bit());
    qputenv("TMPDIR", (work.path() + "/tmp").toLocal8Bit());
    QDir().mkpath(work.path() + "/tmp");

    // Both ways render this same plan: the command reads it from the file, the server gets it
    // inside the job's body.
    const Json plan = renderRequest(samplePlan());
    const QString request = work.path() + "/sample.json";
    QFile file(request);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(plan.dump())) < 0)
        return 1;
    // Writes out what is still buffered before another process reads the file.
    file.close();
    Json body = Json::object();
    body["plan"] = plan;
    body["captions"] = Json::array(); // corvena render writes none by default either
    const std::string jobBody = body.dump();

    Server server;
    if (!server.start(corvena))
        return 1;
    const int half = count / 2;
    std::vector<double> latencies;
    const QString output = work.path() + "/out.mp4";
    std::printf("%d renders of the sample plan (5 scenes, 23 s, native) each way, A B B A\n",
                half * 2);
    // Shows the heading before the long wait even when standard output is a pipe or a file.
    std::fflush(stdout);
    // If load adds 0, 1, 2 and 3 seconds to the four halves in turn, the command gets 0 + 3 and
    // the server 1 + 2, the same sum.
    double cli = renderBackToBack(corvena, request, output, half);
    double queued = queueOnServer(server, jobBody, half, latencies);
    queued += queueOnServer(server, jobBody, half, latencies);
    cli += renderBackToBack(corvena, request, output, half);
    const double perCli = cli / (half * 2);
    const double perJob = queued / (half * 2);
    std::printf("back-to-back corvena render: %.1f s, %.2f s a video\n", cli, perCli);
    // The percentage compares the server with the command: 9 s against 10 s a video prints -10.0
    // %, so a negative figure means the server is faster.
    std::printf("queued on corvena serve:     %.1f s, %.2f s a video (%+.1f %%)\n", queued, perJob,
                (perJob / perCli - 1) * 100);
    // latencies was filled by both server halves, so these figures cover all the GETs together.
    std::printf("GET /v1/videos/{id} while rendering: %zu requests, p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
                percentile(latencies, 1.0));
    return 0;
}
