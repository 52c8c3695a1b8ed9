#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace corvena {

// The outcome of a finished run. (The streams cannot be named stdout/stderr: those are macros.)
struct CommandResult {
    int exitCode = 0;
    QString stdoutText;
    QString stderrText;
};

struct RunOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(180);
    QString workingDirectory;  // empty: the application's current folder
    QString standardInputFile; // read as the tool's standard input; empty: none
    // When set: the run is stopped (ProcessError) once this object is destroyed, so work whose
    // owner went away does not go on writing files.
    QPointer<const QObject> owner;
};

// Starts local tools with an argument list, never through a shell, and a search path widened
// with the folders where tools are usually installed.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Completes when the process has exited and both streams are read. Throws ProcessError when
    // it cannot start and TimeoutError when it outlives the time-out (it is then stopped).
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                           RunOptions options = {}) = 0;

    // Starts the process detached and returns at once; false (and logged) when it cannot start.
    virtual bool spawn(QString program, QStringList arguments) = 0;

    // Starts the process and watches it for a moment: false when it cannot start or exits with
    // a failure within that moment; true when it succeeded or is still running, and then it is
    // left to run. For launchers such as xdg-open, which fail fast when nothing can open a file.
    virtual QCoro::Task<bool> launch(QString program, QStringList arguments,
                                     std::chrono::milliseconds moment) = 0;

    // Whether the tool is found on the widened search path. Never fails.
    virtual QCoro::Task<bool> exists(QString tool) = 0;
};

// The length of an audio or video file measured by ffprobe; 0 when it cannot be measured.
// Never fails.
QCoro::Task<double> mediaDurationSeconds(CommandRunner& runner, QString path);

} // namespace corvena
