#pragma once

#include <QString>

#include <cstdio>
#include <optional>

namespace corvena {

// Reads a key from standard input instead of the command line, where it would show in `ps` and
// the shell's history. On a terminal it asks on the error stream and does not echo the key.
class SecretInput {
public:
    SecretInput(std::FILE* in, std::FILE* prompt);

    // One line without its line end; none at the end of input or on a read error.
    std::optional<QString> read(const QString& question);

private:
    std::FILE* m_in;
    std::FILE* m_prompt;
};

} // namespace corvena
