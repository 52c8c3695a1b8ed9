/*
 * Every variable goes through set(), which creates the folder, remembers the earlier value and
 * exports the new path; the destructor replays what was remembered.
 */
#include "isolated_environment.h"

#include <QDir>
#include <QFile>

namespace corvena::test {

IsolatedEnvironment::IsolatedEnvironment() {
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_DATA_HOME", dataHome());
    set("XDG_CACHE_HOME", cacheHome());
    set("TMPDIR", tempDir());
}

IsolatedEnvironment::~IsolatedEnvironment() {
    for (const auto& [name, value] : m_previous) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void IsolatedEnvironment::set(const char* name, const QString& value) {
    QDir().mkpath(value);
    // Read before the overwrite below. nullopt marks a variable that was unset, so it is removed
    // again, not left empty.
    m_previous.emplace(name, qEnvironmentVariableIsSet(name)
                                 ? std::optional<QByteArray>(qgetenv(name))
                                 : std::nullopt);
    qputenv(name, QFile::encodeName(value));
}

} // namespace corvena::test
