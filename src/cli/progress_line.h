#pragma once

#include <QString>
#include <QTextStream>

namespace corvena {

// Progress on the error stream: on a terminal one line rewritten in place, otherwise plain lines
// that read well in a log.
class ProgressLine {
public:
    ProgressLine(QTextStream& stream, bool terminal);

    // "[step/steps] text"; without steps just the text.
    void show(int step, int steps, const QString& text);
    // A line of its own (a summary, an error), after the progress line is cleared.
    void print(const QString& line);
    // Ends a progress line left on a terminal, so what follows starts on a new line.
    void end();

private:
    QTextStream& m_stream;
    bool m_terminal;
    bool m_shown = false;
};

} // namespace corvena
