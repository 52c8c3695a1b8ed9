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
    // A file to open, among those the filter names ("Audio (*.mp3 *.wav)"); none when cancelled.
    virtual std::optional<QString> openFile(const QString& /*title*/, const QString& /*filter*/) {
        return std::nullopt;
    }
};

} // namespace corvena
