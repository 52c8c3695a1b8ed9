#pragma once

#include "mcp/line_framing.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace corvena {

// The MCP server's stdio transport: messages are read a line at a time from one descriptor
// (standard input) and written a line each to another (standard output), which then carries
// nothing else, neither blocking the event loop: what the reader has not taken yet waits in
// a bounded queue, so a client that stops reading never stops the server (nor its signals).
class StdioChannel : public QObject {
    Q_OBJECT

public:
    // Answers a client leaves unread beyond this end the session: it is not reading.
    static constexpr qsizetype defaultOutputLimit = 8 * 1024 * 1024;

    StdioChannel(int input, int output, qsizetype lineLimit = mcp::LineFraming::defaultLimit,
                 qsizetype outputLimit = defaultOutputLimit);
    ~StdioChannel() override;

    // Starts reading; received and tooLong follow for every line, ended once at the end.
    void start();
    // Queues the message and its line end, written whole as the reader takes them; a reader
    // that has gone, or leaves more than the output limit unread, ends the channel.
    void write(const QByteArray& message);
    // Bytes written but not yet taken by the reader.
    qsizetype pending() const { return m_queued.size() - m_sent; }
    // Drops what is queued and writes no more (a session that must end now); drained follows.
    void abandonOutput();
    bool atEnd() const { return m_ended; }
    // Reads no more: ended follows, as at the input's end.
    void close() { end(); }

Q_SIGNALS:
    void received(const QByteArray& message);
    // A line past the limit, dropped unread.
    void tooLong();
    // The input ended (or the output's reader went away).
    void ended();
    // Everything written has been taken, or can no longer be.
    void drained();

private:
    void readSome();
    void emitLines(const QList<mcp::LineFraming::Line>& lines);
    void end();
    void flush();
    void outputGone();

    int m_input;
    int m_output;
    int m_ownOutput = -1; // the output opened again, non-blocking, closed at the end
    bool m_socket = false;
    mcp::LineFraming m_framing;
    qsizetype m_outputLimit;
    QByteArray m_queued;
    qsizetype m_sent = 0; // of m_queued
    QSocketNotifier* m_notifier = nullptr;
    QSocketNotifier* m_writable = nullptr;
    bool m_ended = false;
    bool m_outputGone = false;
};

} // namespace corvena
