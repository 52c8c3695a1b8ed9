#pragma once

#include "preferences.h"

#include <QSettings>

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
    bool flush();

    std::unique_ptr<QSettings> m_settings;
};

} // namespace corvena
