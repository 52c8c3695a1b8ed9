#pragma once

#include <QString>

#include <optional>

namespace corvena {

// The key-value preferences store. Every value is a string; keys are the product's own.
// Writes are synchronous: when set() returns the value is on disk (or the write failed).
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual std::optional<QString> value(const QString& key) const = 0;
    // False when the store could not be written.
    virtual bool setValue(const QString& key, const QString& value) = 0;
    virtual bool remove(const QString& key) = 0;

    bool contains(const QString& key) const { return value(key).has_value(); }
};

} // namespace corvena
