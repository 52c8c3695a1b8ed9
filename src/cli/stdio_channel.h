#pragma once

#include "mcp/line_framing.h"

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace corvena {

// The MCP server's stdio transport: messages are read a line at a time from one descriptor
// (standard input) without blocking the event loop, and written a line each to another
// (standard output), which then carries nothing else.
class StdioChannel : public QObject {
    Q_OBJECT

public:
    StdioChannel(int input, int output, qsizetype lineLimit = mcp::LineFraming::defaultLimit);
    ~StdioChannel() override;

    // Starts reading; received and tooLong follow for every line, ended once at the end.
    void start();
    // Writes the message and its line end whole; a reader that has gone ends the channel.
    void write(const QByteArray& message);
    bool atEnd() const { return m_ended; }
    // Reads no more: ended follows, as at the input's end.
    void close() { end(); }

Q_SIGNALS:
    void received(const QByteArray& message);
    // A line past the limit, dropped unread.
    void tooLong();
    // The input ended (or the output's reader went away).
    void ended();

private:
    void readSome();
    void emitLines(const QList<mcp::LineFraming::Line>& lines);
    void end();

    int m_input;
    int m_output;
    mcp::LineFraming m_framing;
    QSocketNotifier* m_notifier = nullptr;
    bool m_ended = false;
    bool m_outputGone = false;
};

} // namespace corvena
