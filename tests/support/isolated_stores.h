#pragma once

#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "support/isolated_environment.h"

#include <QFile>

namespace corvena::test {

// An isolated environment with the preferences store and secret box that live in it.
struct IsolatedStores {
    IsolatedEnvironment env;
    IniPreferences preferences;
    SecretBox secrets;

    // The settings file as written, to prove what is and is not stored in clear.
    QByteArray settingsFile() const {
        QFile file(preferences.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace corvena::test
