// Throughput of running account servers: CLIENTS threads, each on its own kept-alive connection
// to 127.0.0.1, ask GET /auth/me with one token (or, with --login, sign in as
// PREFIX<client>@example.com) for SECONDS, and the figures are answers per second, p50 and p99.
// Plain sockets, so the client is the same whatever library the server uses. Each client sends
// X-Forwarded-For 10.0.<client>, for a server that trusts 127.0.0.1 to count it as its own
// address. Bounded in clients (≤ 400) and time (≤ 600 s); loopback only.
//   bench_accountd_me [OPTIONS] PORT[,PORT…] TOKEN [CLIENTS] [SECONDS]
//   bench_accountd_me [OPTIONS] --login PORT[,PORT…] PREFIX PASSWORD [CLIENTS] [SECONDS]
// OPTIONS: --each N: each client sends at most N requests. --while PID: all stop once process
// PID has ended. --new-emails: each sign-in names an e-mail no other used
// (PREFIX<client>-<n>@example.com), so none meets a back-off and every one is hashed.
// Several ports spread the clients over several server processes, one port each in turn.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port, int timeoutSeconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    timeval timeout{timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Reads one answer; returns its status, or 0 when the connection failed or closed.
int readAnswer(int fd, std::string& pending) {
    char chunk[8192];
    for (;;) {
        const auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            const auto at = pending.find("Content-Length: ");
            if (at != std::string::npos && at < end)
                length = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
            if (pending.size() >= end + 4 + length) {
                const int status = std::atoi(pending.c_str() + 9);
                const bool closes =
                    pending.substr(0, end).find("Connection: close") != std::string::npos;
                pending.erase(0, end + 4 + length);
                return closes ? -status : status;
            }
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return 0;
        pending.append(chunk, std::size_t(n));
    }
}

double percentile(std::vector<double>& values, double p) {
    if (values.empty())
        return 0;
    const auto index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(index), values.end());
    return values[index];
}

} // namespace

int main(int argc, char* argv[]) {
    long each = 0;
    pid_t watched = 0;
    bool newEmails = false;
    bool login = false;
    // Options come first, in any order.
    for (bool more = true; more && argc > 1;) {
        const std::string option = argv[1];
        int used = 1;
        if (option == "--login") {
            login = true;
        } else if (option == "--new-emails") {
            newEmails = true;
        } else if ((option == "--each" || option == "--while") && argc > 2) {
            if (option == "--each")
                each = std::atol(argv[2]);
            else
                watched = pid_t(std::atol(argv[2]));
            used = 2;
        } else {
            more = false;
            used = 0;
        }
        argc -= used;
        argv += used;
    }
    if (argc < (login ? 4 : 3)) {
        std::fprintf(stderr, "usage: bench_accountd_me PORT[,PORT…] TOKEN [CLIENTS] [SECONDS]\n"
                             "       bench_accountd_me --login PORT[,PORT…] PREFIX PASSWORD "
                             "[CLIENTS] [SECONDS]\n");
        return 2;
    }
    std::vector<int> ports;
    for (const char* p = argv[1]; *p;) {
        ports.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : p + std::strlen(p);
    }
    const std::string token = argv[2];
    const std::string password = login ? argv[3] : "";
    const int rest = login ? 4 : 3;
    const int clients = std::clamp(argc > rest ? std::atoi(argv[rest]) : 100, 1, 400);
    const int seconds = std::clamp(argc > rest + 1 ? std::atoi(argv[rest + 1]) : 10, 1, 600);
    const auto requestOf = [&](int client, long sent) {
        const std::string forwarded = "X-Forwarded-For: 10.0." + std::to_string(client / 250) +
                                      "." + std::to_string(client % 250 + 1) + "\r\n";
        if (!login)
            return "GET /auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + forwarded +
                   "Authorization: Bearer " + token + "\r\n\r\n";
        const std::string body = "{\"email\":\"" + token + std::to_string(client) +
                                 (newEmails ? "-" + std::to_string(sent) : std::string()) +
                                 "@example.com\",\"password\":\"" + password + "\"}";
        return "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + forwarded +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };

    std::mutex mutex;
    std::vector<double> latencies;
    std::map<int, long> statuses;
    std::atomic<long> reconnects{0};
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::atomic<bool> stopped{false};
    std::thread watcher([&] {
        while (watched > 0 && !stopped && Clock::now() < deadline) {
            if (::kill(watched, 0) != 0)
                stopped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const int port = ports[std::size_t(c) % ports.size()];
            std::string request = requestOf(c, 0);
            std::vector<double> mine;
            std::map<int, long> myStatuses;
            mine.reserve(100000);
            int fd = -1;
            std::string pending;
            for (long sentCount = 0;
                 Clock::now() < deadline && !stopped && (each == 0 || sentCount < each);
                 ++sentCount) {
                if (fd < 0) {
                    // A sign-in queues behind the hashes of the others on the process's cores.
                    fd = connectTo(port, login ? 30 : 10);
                    pending.clear();
                    if (fd < 0) {
                        ++myStatuses[0];
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                }
                if (newEmails)
                    request = requestOf(c, sentCount);
                const auto sent = Clock::now();
                int status = 0;
                if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                    ssize_t(request.size()))
                    status = readAnswer(fd, pending);
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                ++myStatuses[status < 0 ? -status : status];
                if (status <= 0) {
                    ::close(fd);
                    fd = -1;
                    ++reconnects;
                }
            }
            if (fd >= 0)
                ::close(fd);
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            for (const auto& [status, count] : myStatuses)
                statuses[status] += count;
        });
    }
    for (auto& thread : threads)
        thread.join();
    stopped = true;
    watcher.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double p50 = percentile(latencies, 0.50);
    const double p99 = percentile(latencies, 0.99);
    const long answered = statuses.count(200) ? statuses[200] : 0;
    std::printf("%s: %d clients, %zu server(s), %.1f s: %.1f answered 200/s, p50 %.2f ms, p99 "
                "%.2f ms\n",
                login ? "login" : "me", clients, ports.size(), elapsed, double(answered) / elapsed,
                p50, p99);
    for (const auto& [status, count] : statuses)
        std::printf("  status %d: %ld\n", status, count);
    std::printf("  reconnects: %ld\n", reconnects.load());
    // The client's own CPU, to tell a saturated client from a saturated server.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("  client CPU: %.2f cores\n", cpu / elapsed);
    return 0;
}
