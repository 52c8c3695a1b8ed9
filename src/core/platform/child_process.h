#pragma once

#include <sys/types.h>

namespace corvena {

// Runs in a started tool's process between fork and exec (a QProcess child process modifier):
// the tool is killed when the thread that started it ends, so a killed command line or studio
// does not leave an encoder running that finalises a broken file. SIGKILL, because FFmpeg
// finishes its file on SIGTERM. A tool whose parent is already gone exits at once. Tools are
// started from the event loop's thread, which lives as long as the process. Only calls that are
// safe after fork.
void dieWithParent(pid_t parent) noexcept;

} // namespace corvena
