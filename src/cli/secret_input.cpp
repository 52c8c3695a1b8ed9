#include "secret_input.h"

#include <QByteArray>

#include <termios.h>
#include <unistd.h>

namespace corvena {

namespace {

// Turns echo off for its life when the stream is a terminal.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd) {
        if (::tcgetattr(m_fd, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_active = ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

} // namespace

SecretInput::SecretInput(std::FILE* in, std::FILE* prompt)
    : m_in(in)
    , m_prompt(prompt) {}

std::optional<QString> SecretInput::read(const QString& question) {
    const int fd = ::fileno(m_in);
    const bool terminal = ::isatty(fd) == 1;
    QByteArray line;
    {
        // Echo goes off before the question shows, so nothing typed after it is echoed.
        std::optional<EchoOff> quiet;
        if (terminal) {
            quiet.emplace(fd);
            std::fputs(question.toLocal8Bit().constData(), m_prompt);
            std::fflush(m_prompt);
        }
        int c = 0;
        while ((c = std::fgetc(m_in)) != EOF && c != '\n')
            line.append(static_cast<char>(c));
        if (terminal) {
            // The user's Enter was not echoed either.
            std::fputc('\n', m_prompt);
            std::fflush(m_prompt);
        }
        if (c == EOF && (line.isEmpty() || std::ferror(m_in)))
            return std::nullopt;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace corvena
