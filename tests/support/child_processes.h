#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace corvena::test {

// The processes whose parent is pid, read from /proc.
inline QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid …": the name may hold spaces, so read after its last ")".
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            children << candidate;
    }
    return children;
}

// Before start(): the kernel sends the process deathSignal when the thread that started it
// ends, however the test ends (a failed check, an abort, a crash, SIGKILL at ctest's time-out),
// so no server is left running, orphaned to init. inChild runs in the child first, since a
// change of user there clears the setting. A child whose test is already gone exits at once.
inline void endWithTest(QProcess& process, int deathSignal = SIGKILL,
                        std::function<void()> inChild = {}) {
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test, deathSignal, inChild = std::move(inChild)] {
        if (inChild)
            inChild();
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        if (::getppid() != test)
            ::_exit(127);
    });
}

// The cleanup of a test that started the process: asks it to stop, kills it after graceMs,
// and waits for it.
inline void stopProcess(QProcess& process, int graceMs = 10000) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs))
        process.kill();
    process.waitForFinished(5000);
}

// Whether pid is gone: no such process, or one that has ended and waits to be reaped.
inline bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
    return state == "Z" || state == "X";
}

} // namespace corvena::test
