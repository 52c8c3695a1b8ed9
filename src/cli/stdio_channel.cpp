/*
 * Bytes from the input descriptor go through the line framing and leave as received or tooLong
 * signals. End of input, a read error and a failed write all meet in end(), which emits ended
 * once.
 */
#include "stdio_channel.h"

#include <QSocketNotifier>

#include <unistd.h>

#include <cerrno>

namespace corvena {

StdioChannel::StdioChannel(int input, int output, qsizetype lineLimit)
    : m_input(input)
    , m_output(output)
    , m_framing(lineLimit) {}

StdioChannel::~StdioChannel() = default;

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
    const QByteArray line = message + '\n';
    qsizetype written = 0;
    // A write may take only part of the line, so the loop resumes at the first unsent byte.
    while (written < line.size()) {
        const ssize_t put = ::write(m_output, line.constData() + written, line.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // The client has stopped reading: nothing more can reach it.
            m_outputGone = true;
            end();
            return;
        }
        written += put;
    }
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
