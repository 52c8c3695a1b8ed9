#include "ini_preferences.h"

#include <QStandardPaths>

namespace corvena {

IniPreferences::IniPreferences()
    : IniPreferences(defaultFilePath()) {}

IniPreferences::IniPreferences(const QString& filePath)
    // An explicit path: QSettings caches its default folders once per process, which would
    // ignore a changed XDG_CONFIG_HOME.
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

QString IniPreferences::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Corvena/Corvena Studio.ini");
}

QString IniPreferences::filePath() const {
    return m_settings->fileName();
}

std::optional<QString> IniPreferences::value(const QString& key) const {
    const QVariant stored = m_settings->value(key);
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString();
}

bool IniPreferences::setValue(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    return flush();
}

bool IniPreferences::remove(const QString& key) {
    m_settings->remove(key);
    return flush();
}

bool IniPreferences::flush() {
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace corvena
