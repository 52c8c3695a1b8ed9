/*
 * Runs external tools as child processes, in three ways. run() waits for the result under a
 * ProcessWatch, which turns the process's signals, the time-out and the owner's end into one
 * outcome and then resumes the coroutine. spawn() detaches and forgets, and launch() waits only
 * briefly to see whether the tool stays up. The runs in flight are listed in a shared Running
 * record, through which stopAll() and the destructor reach them; spawn() and launch() do not enter
 * it.
 */
#include "system_command_runner.h"

#include "platform/child_process.h"
#include "platform/errors.h"

#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <unistd.h>

#include <coroutine>
#include <memory>
#include <utility>

namespace corvena {

namespace {

// Lets a unique_ptr leave the deletion to the event loop, so the QProcess is not destroyed in the
// middle of the current call.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QString describe(const QString& program, const QStringList& arguments) {
    return (QStringList{program} + arguments).join(QLatin1Char(' '));
}

// Fires done() once: when the process finishes, fails to start, or the time-out passes.
class ProcessWatch : public QObject {
    Q_OBJECT

public:
    // A watch leaves running exactly once, and the first cause to arrive decides what run()
    // returns or throws.
    enum class Outcome { running, finished, failedToStart, timedOut, abandoned };

    ProcessWatch(QProcess& process, std::chrono::milliseconds timeout, const QObject* owner) {
        // Without an owner, only the process, the timer or the runner can end the run.
        if (owner)
            connect(owner, &QObject::destroyed, this, [this] { settle(Outcome::abandoned); });
        connect(&process, &QProcess::finished, this, [this] { settle(Outcome::finished); });
        // Only a failed start is taken from here, because no finished signal follows it. A crash
        // also reports an error, but finished comes after it and settles the watch.
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                settle(Outcome::failedToStart);
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { settle(Outcome::timedOut); });
        m_timer.start(timeout);
    }

    Outcome outcome() const { return m_outcome; }

    // co_await watch.settled(): resumes from the event loop once the watch has settled.
    struct Settled {
        ProcessWatch* watch;
        // A start that fails inside start() settles the watch before run() waits. The coroutine
        // then goes on without suspending, and the queued resume finds no waiter.
        bool await_ready() const noexcept { return watch->m_outcome != Outcome::running; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { watch->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Settled settled() { return Settled{this}; }

    // The runner is going: the run ends now, inside the caller, since an event loop that has
    // stopped would never resume it and its frame would never be freed.
    void abandonNow() {
        // A run that had already settled keeps its outcome and is only resumed sooner. The resume
        // queued by settle() does nothing afterwards, since the waiter has been taken.
        settle(Outcome::abandoned);
        resumeWaiter();
    }

private:
    void settle(Outcome outcome) {
        // Later causes are ignored: killing an abandoned process makes it emit finished, which
        // must not replace the outcome.
        if (m_outcome != Outcome::running)
            return;
        m_outcome = outcome;
        m_timer.stop();
        // Resumed from the event loop, not inside the process's or the timer's signal.
        QMetaObject::invokeMethod(
            this, [this] { resumeWaiter(); }, Qt::QueuedConnection);
    }
    void resumeWaiter() {
        // Last: the resumed run ends this watch's life.
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    QTimer m_timer;
    Outcome m_outcome = Outcome::running;
    std::coroutine_handle<> m_waiter;
};

} // namespace

SystemCommandRunner::SystemCommandRunner(PlatformProfile profile)
    : m_profile(profile) {}

SystemCommandRunner::~SystemCommandRunner() {
    // Set before any run is resumed, because a resumed caller may ask for another run at once and
    // must be refused.
    m_running->stopped = true;
    // A copy: each run removes its own watch as it ends.
    const QList<QPointer<QObject>> watches = m_running->watches;
    for (const QPointer<QObject>& watch : watches) {
        // Resuming one run can end others further down the list, so each pointer is tested when
        // its turn comes.
        if (watch)
            static_cast<ProcessWatch*>(watch.data())->abandonNow();
    }
}

QProcessEnvironment SystemCommandRunner::childEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), m_profile.widenedPath(environment));
    return environment;
}

QString SystemCommandRunner::resolve(const QString& program,
                                     const QProcessEnvironment& environment) const {
    // Anything with a slash or backslash is taken as a path and not searched for: tools/ffmpeg
    // stays as it is, while ffmpeg is looked up.
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\')))
        return program;
    const QString found = QStandardPaths::findExecutable(
        program, environment.value(QStringLiteral("PATH"))
                     .split(m_profile.pathSeparator(), Qt::SkipEmptyParts));
    // A name that is not found is passed on unchanged, so the failure shows when the process is
    // started.
    return found.isEmpty() ? program : found;
}

void SystemCommandRunner::stopAll() {
    m_running->stopped = true;
    // A copy: a run that ends here resumes its caller at once, which changes the list.
    const QList<QPointer<QProcess>> processes = m_running->processes;
    for (const QPointer<QProcess>& process : processes) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            // The wait is limited to two seconds for each process, so a tool that will not end
            // cannot block the caller for good.
            process->waitForFinished(2000);
        }
    }
}

QCoro::Task<CommandResult> SystemCommandRunner::run(QString program, QStringList arguments,
                                                    RunOptions options) {
    // The run keeps its own reference to the record, so it can still take itself off the lists if
    // the runner goes away while it waits.
    const std::shared_ptr<Running> running = m_running;
    // The exception is kept in the returned task and reaches the caller at its co_await.
    if (running->stopped)
        throw ProcessError(
            QStringLiteral("cannot start %1: the command was interrupted").arg(program));
    const QProcessEnvironment environment = childEnvironment();
    // Declared before the watch and so destroyed after it: the watch is gone by the time the
    // process is handed over for deletion.
    std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
    process->setProcessEnvironment(environment);
    // With no input file the tool reads end of file at once instead of waiting for input that
    // nobody will write.
    process->setStandardInputFile(options.standardInputFile.isEmpty() ? QProcess::nullDevice()
                                                                      : options.standardInputFile);
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
    process->setProgram(resolve(program, environment));
    process->setArguments(arguments);
    // Read here because the modifier runs in the child, between fork and exec, where getpid()
    // would give the child's own id.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] { dieWithParent(parent); });

    // Connected before start(), so a failure reported from inside start() is not missed. The
    // time-out also counts from here.
    ProcessWatch watch(*process, options.timeout, options.owner.data());
    running->processes.append(QPointer<QProcess>(process.get()));
    running->watches.append(QPointer<QObject>(&watch));
    process->start();
    // The runner may be gone once this resumes, so the code below uses only the run's own locals
    // and parameters, not its members.
    co_await watch.settled();
    // Taken off both lists before the switch, so the branches that throw leave no entry behind
    // either.
    running->watches.removeAll(QPointer<QObject>(&watch));
    running->processes.removeAll(QPointer<QProcess>(process.get()));

    switch (watch.outcome()) {
    case ProcessWatch::Outcome::failedToStart:
        throw ProcessError(
            QStringLiteral("cannot start %1: %2").arg(program, process->errorString()));
    case ProcessWatch::Outcome::timedOut:
        // A tool that hangs would otherwise keep writing into the media folder unseen.
        process->kill();
        // The time-out is kept in milliseconds and shown in seconds: 1500 becomes 1.5.
        throw TimeoutError(QStringLiteral("%1 did not finish within %2 s")
                               .arg(program)
                               .arg(double(options.timeout.count()) / 1000));
    case ProcessWatch::Outcome::abandoned:
        // Killed and waited for on the spot, since the event loop that would otherwise notice the
        // end may have stopped.
        process->kill();
        process->waitForFinished(2000);
        throw ProcessError(QStringLiteral("%1 was stopped: its owner is gone").arg(program));
    default:
        break;
    }
    CommandResult result;
    // The exit code means something only after a normal exit. A tool that returns 3 gives 3, and
    // one that crashed or was killed gives -1.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.stdoutText = QString::fromLocal8Bit(process->readAllStandardOutput());
    result.stderrText = QString::fromLocal8Bit(process->readAllStandardError());
    co_return result;
}

bool SystemCommandRunner::spawn(QString program, QStringList arguments) {
    const QProcessEnvironment environment = childEnvironment();
    // A local object is enough: a detached child is not tied to the QProcess that started it and
    // goes on after this returns.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(resolve(program, environment));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // True says only that the tool was started; how it ends is not seen here.
    if (process.startDetached())
        return true;
    qWarning("corvena: could not start %s", qPrintable(describe(program, arguments)));
    return false;
}

// True when the tool is still running after the moment or has already ended with exit code 0. The
// moment is used twice: with 500 ms, up to 500 ms to start and up to 500 ms more to see whether it
// ends.
QCoro::Task<bool> SystemCommandRunner::launch(QString program, QStringList arguments,
                                              std::chrono::milliseconds moment) {
    const QProcessEnvironment environment = childEnvironment();
    // Its own owner: a process still running after the moment lives on and is deleted once it
    // ends, never killed with a parent.
    auto* process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setProgram(resolve(program, environment));
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    // Nobody reads the output, and a tool that outlives this call must not depend on pipes held
    // here.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    const bool started = co_await qCoro(process).waitForStarted(moment);
    if (!started) {
        qWarning("corvena: could not start %s", qPrintable(describe(program, arguments)));
        process->deleteLater();
        co_return false;
    }
    // A short-lived tool may have ended by now, and then there is nothing more to wait for.
    bool ended = process->state() == QProcess::NotRunning;
    if (!ended)
        ended = co_await qCoro(process).waitForFinished(moment);
    if (!ended) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool succeeded =
        process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return succeeded;
}

// Goes through run(), so after stopAll() the refusal is caught below and the answer is false,
// whether or not the tool is installed.
QCoro::Task<bool> SystemCommandRunner::exists(QString tool) {
    try {
        CommandLine locate = m_profile.locate(tool);
        // No time-out of its own; named locals because GCC 12 mishandles temporaries in co_await.
        RunOptions options;
        options.timeout = std::chrono::hours(24);
        const CommandResult result =
            co_await run(std::move(locate.program), std::move(locate.arguments), options);
        co_return result.exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

} // namespace corvena

#include "system_command_runner.moc"
