#pragma once

#include <QByteArray>
#include <QList>

namespace corvena::mcp {

// The stdio transport's framing: one message a line, lines ended by "\n" (a "\r" before it is
// dropped, blank lines are skipped). A line longer than the limit is not kept in memory: its
// bytes are dropped up to its end and it is reported once as too long.
class LineFraming {
public:
    static constexpr qsizetype defaultLimit = 4 * 1024 * 1024;

    struct Line {
        QByteArray text;
        bool tooLong = false; // text is empty then
    };

    explicit LineFraming(qsizetype limit = defaultLimit)
        : m_limit(limit) {}

    // The lines the bytes complete, in order.
    QList<Line> feed(const QByteArray& bytes);
    // The input has ended: an unfinished last line, if any.
    QList<Line> finish();

    qsizetype limit() const { return m_limit; }

private:
    void take(QList<Line>& lines);

    qsizetype m_limit;
    QByteArray m_pending;
    bool m_dropping = false; // inside a line that went past the limit
};

} // namespace corvena::mcp
