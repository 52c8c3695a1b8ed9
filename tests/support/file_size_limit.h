#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace corvena::test {

// What a child run under a file-size limit came to.
enum class LimitedRun { Refused = 0, Written = 1, NoLimit = 2, Crashed = 3 };

// Runs write in a forked child in which no file may grow past limit bytes (RLIMIT_FSIZE, which
// holds for root too), as a full disk stops a write part-way. SIGXFSZ is ignored, so the write
// past the limit fails with EFBIG instead of killing the child. write answers whether it
// reported success; the child leaves with _exit, so nothing of the test runs twice.
inline LimitedRun underFileSizeLimit(rlim_t limit, const std::function<bool()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &cap) != 0)
            ::_exit(int(LimitedRun::NoLimit));
        ::_exit(int(write() ? LimitedRun::Written : LimitedRun::Refused));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return LimitedRun::Crashed;
    return LimitedRun(WEXITSTATUS(status));
}

} // namespace corvena::test
