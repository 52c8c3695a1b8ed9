#include "ini_preferences.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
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
    if (!keepUnreadableFile())
        return false;
    m_settings->setValue(key, value);
    return flush([&](const QSettings& fresh) { return fresh.value(key).toString() == value; });
}

bool IniPreferences::remove(const QString& key) {
    if (!keepUnreadableFile())
        return false;
    m_settings->remove(key);
    return flush([&](const QSettings& fresh) { return !fresh.contains(key); });
}

bool IniPreferences::keepUnreadableFile() {
    // Reading happens lazily; a value lookup makes QSettings parse the file.
    (void)m_settings->allKeys();
    if (m_settings->status() != QSettings::FormatError)
        return true;
    // The next write rewrites the file without the lines QSettings could not read: keep them.
    const QString path = m_settings->fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    QString copy = path + QStringLiteral(".unreadable");
    QFile existing(copy);
    if (existing.exists()) {
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
            return true;
        copy += QStringLiteral("-%1").arg(QDateTime::currentMSecsSinceEpoch());
    }
    QSaveFile kept(copy);
    return kept.open(QIODevice::WriteOnly) && kept.write(text) == text.size() && kept.commit();
}

bool IniPreferences::flush(const std::function<bool(const QSettings&)>& written) {
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    // QSettings keeps a format error of its first reading for good and then records no later
    // failure, so its status says nothing about this write: read the file afresh and look.
    auto fresh = std::make_unique<QSettings>(m_settings->fileName(), QSettings::IniFormat);
    const bool changed = written(*fresh);
    if (fresh->status() != QSettings::NoError || !changed)
        return false;
    m_settings = std::move(fresh);
    return true;
}

} // namespace corvena
