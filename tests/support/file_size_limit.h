#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace corvena::test {

// No file this process writes may grow past limit bytes (RLIMIT_FSIZE, which holds for root
// too), as on a full disk; a write past it fails with EFBIG instead of killing the process
// (SIGXFSZ ignored). False when the limit cannot be set.
inline bool capFileSize(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    return ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
}

// What a child run under a file-size limit came to.
enum class LimitedRun { Refused = 0, Written = 1, NoLimit = 2, Crashed = 3 };

// Runs write in a forked child under capFileSize(limit), as a full disk stops a write part-way.
// write answers whether it reported success; the child leaves with _exit whatever write does
// (an exception too), so nothing of the test runs twice.
inline LimitedRun underFileSizeLimit(rlim_t limit, const std::function<bool()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!capFileSize(limit))
            ::_exit(int(LimitedRun::NoLimit));
        try {
            ::_exit(int(write() ? LimitedRun::Written : LimitedRun::Refused));
        } catch (...) {
            ::_exit(int(LimitedRun::Crashed));
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return LimitedRun::Crashed;
    return LimitedRun(WEXITSTATUS(status));
}

} // namespace corvena::test
