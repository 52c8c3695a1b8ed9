#pragma once

#include "settings/settings_catalogue.h"

#include <QWidget>

namespace corvena {

struct AppTheme;

// One capability group of the catalogue: the name, "{ready}/{total} ready", and its rows.
class CapabilitySection : public QWidget {
    Q_OBJECT

public:
    CapabilitySection(const AppTheme& theme, const CapabilityGroup& group,
                      QWidget* parent = nullptr);

Q_SIGNALS:
    // "Add key" on a row that a card serves.
    void addKey(const QString& providerName);
};

} // namespace corvena
