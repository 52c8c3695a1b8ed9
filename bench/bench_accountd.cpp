// Load benchmark of corvena-accountd: concurrent clients on 127.0.0.1 register, sign in, read
// their account and sign out, with the product's argon2id cost, while readers ask for their
// account all along. Bounded in clients, rounds and time; it stops by itself.
//   bench_accountd [CLIENTS (≤ 100)] [ROUNDS (≤ 5)]
#include "server/account_server.h"
#include "server/server_clock.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvena::server;
using Clock = std::chrono::steady_clock;

namespace {

// Starts an account server inside this process on a free loopback port and drives it with httplib
// clients, one thread each. Four reader threads ask for one account through two phases: first each
// client runs whole rounds of register, login, me and logout, then each only signs in, up to
// twice. Timings collect in Samples objects, whose mutex guards adding; the report reads them
// without it, so it comes after the threads are joined. The order at the end matters: clients,
// then readers, then the server.
struct Samples {
    std::mutex mutex;
    std::map<std::string, std::vector<double>> ms;
    std::map<std::string, int> failures;
    std::map<int, int> failedStatuses; // 0: no answer

    void add(const std::string& kind, double value, int status) {
        std::lock_guard lock(mutex);
        // A failed request is recorded here as well, so counts and percentiles cover failures too.
        // Success is exactly 200.
        ms[kind].push_back(value);
        if (status != 200) {
            ++failures[kind];
            ++failedStatuses[status];
        }
    }
};

// Sorts its own copy, so the caller's values keep their order, and takes the one at p × size,
// rounded down. With 200 values p = 0.50 gives index 100 and p = 0.99 index 198; the min keeps p =
// 1 from running past the end. No values give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[index];
}

// A text search, not a JSON parser: key, colon and opening quote must follow each other without
// spaces, and the value ends at the next quote, escapes left as they are. From {"token":"ab12"}
// the key token yields ab12; a missing key yields an empty string.
std::string field(const std::string& json, const std::string& key) {
    const std::string marker = "\"" + key + "\":\"";
    const auto start = json.find(marker);
    if (start == std::string::npos)
        return {};
    const auto end = json.find('"', start + marker.size());
    return json.substr(start + marker.size(), end - start - marker.size());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("corvena.accountd.http.info=false"));
    // Text that isn't a number reads as 0 and becomes 1; 500 becomes 100.
    const int clients = std::clamp(argc > 1 ? std::atoi(argv[1]) : 100, 1, 100);
    const int rounds = std::clamp(argc > 2 ? std::atoi(argv[2]) : 2, 1, 5);
    // One limit for both phases. Threads look at it before a round or a request, so whatever has
    // begun still finishes.
    const auto deadline = Clock::now() + std::chrono::minutes(3);

    // Declared before the server and so destroyed after it: the folder outlives the server that
    // keeps its database there.
    QTemporaryDir dir;
    auto parsed =
        readServerConfig({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--database"), dir.filePath(QStringLiteral("a.sqlite")),
                          QStringLiteral("--outbox"), dir.filePath(QStringLiteral("outbox")),
                          QStringLiteral("--trust-proxy"), QStringLiteral("127.0.0.1")},
                         {});
    // Throws std::bad_variant_access if parsed holds anything but a config, which ends the run
    // before a server exists.
    ServerConfig config = std::get<ServerConfig>(parsed);
    SystemServerClock clock;
    AccountServer server(config, clock);
    // bind comes first because the clients need the port it returns; serve then occupies a thread
    // of its own until stop is called.
    const int port = server.bind();
    std::thread serving([&] { server.serve(); });
    // Waits here so that the server's start-up isn't counted in the first requests' times.
    while (!server.isServing())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("corvena-accountd on 127.0.0.1:%d, argon2id %llu KiB x %llu passes, %d hashes at "
                "once, %d workers; %d clients x %d rounds\n",
                port, static_cast<unsigned long long>(config.hashCost.memoryKiB),
                static_cast<unsigned long long>(config.hashCost.passes), config.hashConcurrency,
                config.threads, clients, rounds);

    Samples samples;
    std::atomic<bool> running{true};
    // The clock stops before samples.add, so waiting for its mutex isn't part of the figure. A
    // result without an HTTP answer is false: it is stored as status 0 and its reason printed.
    const auto timed = [&](httplib::Client& client, const std::string& kind, auto&& call) {
        const auto start = Clock::now();
        auto result = call(client);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        samples.add(kind, ms, result ? result->status : 0);
        if (!result)
            std::fprintf(stderr, "%s: %s\n", kind.c_str(),
                         httplib::to_string(result.error()).c_str());
        return result;
    };

    // One account the readers keep asking about while the others hash.
    httplib::Client setup("127.0.0.1", port);
    // Registered before the threads start, so the readers share one token that no longer changes.
    const auto reader = setup.Post(
        "/auth/register", {{"X-Forwarded-For", "bench-reader"}},
        "{\"email\":\"reader@bench.test\",\"password\":\"quiet-otter-42\"}", "application/json");
    const std::string readerToken = reader ? field(reader->body, "token") : std::string();

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const httplib::Headers auth{{"Authorization", "Bearer " + readerToken}};
            while (running && Clock::now() < deadline) {
                timed(client, "me while hashing",
                      [&](httplib::Client& c) { return c.Get("/auth/me", auth); });
                // With one request open at a time and this pause, a reader stays below 200
                // requests a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    const auto begin = Clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < clients; ++i) {
        // i is copied because the loop changes it while the thread runs; the locals taken by
        // reference outlive the join below.
        workers.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            // A request can wait behind the other clients' hashes, as the server runs only
            // config.hashConcurrency of them at once.
            client.set_read_timeout(60);
            // Like the app's HTTP client, one connection is kept for all requests.
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            // Each client stands for a different address, as behind a load balancer.
            const httplib::Headers from{{"X-Forwarded-For", "bench-" + std::to_string(i)}};
            for (int round = 0; round < rounds && Clock::now() < deadline; ++round) {
                const std::string body = "{\"email\":\"u" + std::to_string(i) + "r" +
                                         std::to_string(round) +
                                         "@bench.test\",\"password\":\"quiet-otter-42\"}";
                timed(client, "register", [&](httplib::Client& c) {
                    return c.Post("/auth/register", from, body, "application/json");
                });
                const auto login = timed(client, "login", [&](httplib::Client& c) {
                    return c.Post("/auth/login", from, body, "application/json");
                });
                const std::string token = login ? field(login->body, "token") : std::string();
                // Copied from the client's headers, so me and logout come from the same forwarded
                // address as its login.
                httplib::Headers auth = from;
                auth.emplace("Authorization", "Bearer " + token);
                timed(client, "me", [&](httplib::Client& c) { return c.Get("/auth/me", auth); });
                timed(client, "logout", [&](httplib::Client& c) {
                    return c.Post("/auth/logout", auth, "", "application/json");
                });
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    // Sign-ins alone: the figure a busy morning asks for.
    Samples logins;
    const auto loginBegin = Clock::now();
    // The threads must be joined by now: destroying a joinable std::thread calls std::terminate.
    workers.clear();
    for (int i = 0; i < clients; ++i) {
        workers.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60);
            // Like the app's HTTP client, one connection is kept for all requests.
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const httplib::Headers from{{"X-Forwarded-For", "bench-" + std::to_string(i)}};
            // Signs in to the account the client registered in round 0 of the first phase.
            const std::string body = "{\"email\":\"u" + std::to_string(i) +
                                     "r0@bench.test\",\"password\":\"quiet-otter-42\"}";
            for (int n = 0; n < 2 && Clock::now() < deadline; ++n) {
                const auto start = Clock::now();
                const auto result = client.Post("/auth/login", from, body, "application/json");
                // Added to logins rather than through timed, which would mix these into the first
                // phase's login row.
                logins.add("login",
                           std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                           result ? result->status : 0);
                if (!result)
                    std::fprintf(stderr, "login: %s\n", httplib::to_string(result.error()).c_str());
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - loginBegin).count();
    // Set only now, so the readers ask during both phases. They are joined before the server
    // stops, so that their last requests still find it serving.
    running = false;
    for (auto& r : readers)
        r.join();
    server.stop();
    serving.join();

    std::size_t total = 0;
    std::printf("\n%-18s %8s %8s %10s %10s %10s\n", "request", "count", "failed", "per s", "p50 ms",
                "p99 ms");
    // Rows come in the map's alphabetical order. The readers' requests get a row but stay out of
    // total, which counts the clients' flow alone.
    for (const auto& [kind, values] : samples.ms) {
        if (kind != "me while hashing")
            total += values.size();
        std::printf("%-18s %8zu %8d %10.1f %10.2f %10.2f\n", kind.c_str(), values.size(),
                    samples.failures[kind], double(values.size()) / seconds,
                    percentile(values, 0.50), percentile(values, 0.99));
    }
    for (const auto& [status, count] : samples.failedStatuses)
        std::printf("failed with status %d: %d\n", status, count);
    std::printf("\n%zu flow requests in %.2f s: %.1f requests/s\n", total, seconds,
                double(total) / seconds);
    const auto& loginMs = logins.ms["login"];
    std::printf(
        "sign-ins alone: %zu in %.2f s: %.1f logins/s, p50 %.1f ms, p99 %.1f ms, %d failed\n",
        loginMs.size(), loginSeconds, double(loginMs.size()) / loginSeconds,
        percentile(loginMs, 0.50), percentile(loginMs, 0.99), logins.failures["login"]);
    return 0;
}
