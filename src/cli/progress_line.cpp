/*
 * Writes progress and whole lines to one stream, remembering whether an unfinished progress line
 * is still showing, since the next output must then clear or end it.
 */
#include "progress_line.h"

namespace corvena {

namespace {

// Back to the start of the line and clear it.
constexpr const char* clearLine = "\r\x1b[2K";

} // namespace

ProgressLine::ProgressLine(QTextStream& stream, bool terminal)
    : m_stream(stream)
    , m_terminal(terminal) {}

void ProgressLine::show(int step, int steps, const QString& text) {
    if (m_terminal)
        m_stream << clearLine;
    if (steps > 0)
        m_stream << "[" << step << "/" << steps << "] ";
    m_stream << text;
    // Only a terminal line is left without its newline, so m_shown stays false in a log and no
    // escape codes reach it.
    if (m_terminal)
        m_shown = true;
    else
        m_stream << "\n";
    m_stream.flush();
}

void ProgressLine::print(const QString& line) {
    if (m_shown)
        m_stream << clearLine;
    m_shown = false;
    m_stream << line << "\n";
    m_stream.flush();
}

void ProgressLine::end() {
    if (m_shown)
        m_stream << "\n";
    m_shown = false;
    m_stream.flush();
}

} // namespace corvena
