#include "child_process.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace corvena {

void dieWithParent(pid_t parent) noexcept {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above: the child is then an orphan already.
    if (::getppid() != parent)
        ::_exit(127);
}

} // namespace corvena
