#pragma once

#include "preferences.h"

#include <QSettings>

#include <functional>
#include <memory>

namespace corvena {

// Preferences in an INI file under the XDG config folder ("Corvena/Corvena Studio.ini").
class IniPreferences final : public Preferences {
public:
    // The file of the current environment (XDG_CONFIG_HOME or ~/.config).
    IniPreferences();
    explicit IniPreferences(const QString& filePath);

    static QString defaultFilePath();
    QString filePath() const;

    std::optional<QString> value(const QString& key) const override;
    bool setValue(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

private:
    // Before the first write over a file with unreadable lines, a copy of it is kept beside it
    // ("….ini.unreadable"); false when that copy cannot be made, and nothing is written then.
    bool keepUnreadableFile();
    // Writes the file; true when the change is in it.
    bool flush(const std::function<bool(const QSettings&)>& written);

    std::unique_ptr<QSettings> m_settings;
};

} // namespace corvena
