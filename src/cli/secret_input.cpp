#include "secret_input.h"

#include <QByteArray>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace corvena {

namespace {

// What a signal during the prompt restores before it ends the process; set only while echo is
// off (one prompt at a time).
int echoFd = -1;
termios echoSaved{};

void restoreAndEnd(int signal) {
    ::tcsetattr(echoFd, TCSANOW, &echoSaved); // async-signal-safe
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Turns echo off for its life when the stream is a terminal. Ctrl-C or a termination while it
// is off ends the process as the signal would, with the terminal's echo back on; the blocking
// read would otherwise swallow the first signal and a second would leave echo off.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : m_fd(fd) {
        if (::tcgetattr(m_fd, &m_saved) != 0)
            return;
        echoFd = m_fd;
        echoSaved = m_saved;
        struct sigaction action {};
        action.sa_handler = restoreAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previousInt);
        ::sigaction(SIGTERM, &action, &m_previousTerm);
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_active = ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        if (echoFd >= 0) {
            ::sigaction(SIGINT, &m_previousInt, nullptr);
            ::sigaction(SIGTERM, &m_previousTerm, nullptr);
            echoFd = -1;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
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
