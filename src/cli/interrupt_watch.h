#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace corvena {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (through a pipe that the signal
// handler writes to), so the command line can end its tools and clean up before it exits. A
// second signal of the same kind ends the process at once, as without the watch.
class InterruptWatch : public QObject {
    Q_OBJECT

public:
    InterruptWatch();
    ~InterruptWatch() override;

    // The first signal received, or 0.
    int received() const { return m_received; }

Q_SIGNALS:
    void interrupted(int signal);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};

} // namespace corvena
