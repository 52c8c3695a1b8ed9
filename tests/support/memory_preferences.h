#pragma once

#include "platform/preferences.h"

#include <QHash>

namespace corvena::test {

// Preferences held in memory, for tests and benchmarks that need no file.
class MemoryPreferences : public Preferences {
public:
    std::optional<QString> value(const QString& key) const override {
        return m_values.contains(key) ? std::optional(m_values.value(key)) : std::nullopt;
    }
    bool setValue(const QString& key, const QString& value) override {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString& key) override { return m_values.remove(key) > 0; }

private:
    QHash<QString, QString> m_values;
};

} // namespace corvena::test
