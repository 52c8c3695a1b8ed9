#pragma once

#include <QString>

#include <optional>

namespace corvena {

// The native file dialogs, behind a seam so that controllers can be tested without windows.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or none when the user cancels.
    virtual std::optional<QString> saveFile(const QString& suggestedName) = 0;
};

} // namespace corvena
