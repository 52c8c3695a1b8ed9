#include "stdio_channel.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvena {

StdioChannel::StdioChannel(int input, int output, qsizetype lineLimit, qsizetype outputLimit)
    : m_input(input)
    , m_output(output)
    , m_framing(lineLimit)
    , m_outputLimit(outputLimit) {
    m_outputFlags = ::fcntl(m_output, F_GETFL);
    if (m_outputFlags >= 0)
        ::fcntl(m_output, F_SETFL, m_outputFlags | O_NONBLOCK);
    m_writable = new QSocketNotifier(m_output, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, [this] { flush(); });
}

StdioChannel::~StdioChannel() {
    // The descriptor is shared with whoever started the process: left as it was found.
    if (m_outputFlags >= 0)
        ::fcntl(m_output, F_SETFL, m_outputFlags);
}

void StdioChannel::start() {
    m_notifier = new QSocketNotifier(m_input, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
}

void StdioChannel::readSome() {
    char buffer[64 * 1024];
    const ssize_t got = ::read(m_input, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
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
        const ssize_t put =
            ::write(m_output, m_queued.constData() + m_sent, size_t(m_queued.size() - m_sent));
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
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended();
}

} // namespace corvena
