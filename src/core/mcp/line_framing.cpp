/*
 * Cuts a byte stream that arrives in pieces into lines, carrying the unfinished tail from one feed
 * to the next.
 */
#include "line_framing.h"

namespace corvena::mcp {

void LineFraming::take(QList<Line>& lines) {
    // feed has already reported this line as too long, so its end only resets the state.
    if (m_dropping) {
        m_dropping = false;
        m_pending.clear();
        return;
    }
    QByteArray text = std::exchange(m_pending, {});
    if (text.endsWith('\r'))
        text.chop(1);
    if (!text.trimmed().isEmpty())
        lines.append({std::move(text), false});
}

QList<LineFraming::Line> LineFraming::feed(const QByteArray& bytes) {
    QList<Line> lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!m_dropping) {
            m_pending.append(bytes.constData() + from, stop - from);
            // With a limit of 4, "abc" and then "de\n" make 5 bytes: reported here, and the
            // newline ends the dropping.
            if (m_pending.size() > m_limit) {
                m_pending.clear();
                m_dropping = true;
                lines.append({{}, true});
            }
        }
        if (end < 0)
            break;
        take(lines);
        from = end + 1;
    }
    return lines;
}

QList<LineFraming::Line> LineFraming::finish() {
    QList<Line> lines;
    take(lines);
    return lines;
}

} // namespace corvena::mcp
