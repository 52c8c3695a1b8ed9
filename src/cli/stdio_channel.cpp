#include "stdio_channel.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvena {

StdioChannel::StdioChannel(int input, int output, qsizetype lineLimit, qsizetype outputLimit)
    : m_input(input)
    , m_output(output)
    , m_framing(lineLimit)
    , m_outputLimit(outputLimit) {
    // Writes must not block, but O_NONBLOCK on the descriptor we were given would change the
    // open file it shares with standard error (2>&1, a terminal) and with the parent, and would
    // stay set after a SIGKILL. A pipe or terminal is opened again as a file of our own; a
    // socket is written with MSG_DONTWAIT; a regular file never blocks.
    struct stat info {};
    if (::fstat(m_output, &info) == 0) {
        if (S_ISSOCK(info.st_mode)) {
            m_socket = true;
        } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
            const QByteArray own = "/proc/self/fd/" + QByteArray::number(m_output);
            const int reopened = ::open(own.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (reopened >= 0)
                m_output = m_ownOutput = reopened;
        }
    }
    m_writable = new QSocketNotifier(m_output, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, [this] { flush(); });
}

StdioChannel::~StdioChannel() {
    if (m_ownOutput >= 0)
        ::close(m_ownOutput);
}

void StdioChannel::start() {
    m_notifier = new QSocketNotifier(m_input, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
}

void StdioChannel::readSome() {
    char buffer[64 * 1024];
    const ssize_t got = ::read(m_input, buffer, sizeof buffer);
    // Nothing has ended here: the notifier stays enabled and fires again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // What the framing still holds goes out before ended does.
        emitLines(m_framing.finish());
        end();
        return;
    }
    emitLines(m_framing.feed(QByteArray(buffer, got)));
}

void StdioChannel::emitLines(const QList<mcp::LineFraming::Line>& lines) {
    for (const mcp::LineFraming::Line& line : lines) {
        if (line.tooLong)
            Q_EMIT tooLong();
        else
            Q_EMIT received(line.text);
    }
}

void StdioChannel::write(const QByteArray& message) {
    if (m_outputGone)
        return;
    if (pending() + message.size() + 1 > m_outputLimit) {
        // So much unread: the client has stopped reading, and would not follow the session.
        outputGone();
        return;
    }
    m_queued += message;
    m_queued += '\n';
    flush();
}

void StdioChannel::flush() {
    while (m_sent < m_queued.size()) {
        const char* from = m_queued.constData() + m_sent;
        const auto size = size_t(m_queued.size() - m_sent);
        const ssize_t put = m_socket ? ::send(m_output, from, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                     : ::write(m_output, from, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        if (put <= 0) {
            // The client has gone: nothing more can reach it.
            outputGone();
            return;
        }
        m_sent += put;
    }
    m_queued.clear();
    m_sent = 0;
    m_writable->setEnabled(false);
    Q_EMIT drained();
}

void StdioChannel::abandonOutput() {
    if (!m_outputGone)
        outputGone();
}

void StdioChannel::outputGone() {
    m_outputGone = true;
    m_queued.clear();
    m_sent = 0;
    m_writable->setEnabled(false);
    end();
    Q_EMIT drained();
}

void StdioChannel::end() {
    // A descriptor at its end stays readable and would keep firing the notifier.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

} // namespace corvena
