#pragma once

#include "paint/app_theme.h"

#include <QLabel>
#include <QWidget>

namespace corvena {

class PlatformProfile;

// The strip at the bottom of the studio: one chip per media capability, ready or on the
// roadmap (its tooltip the host's own wording), and "runtime: {name}" of the runtime that will
// render.
class CapabilityBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 32;

    CapabilityBar(const PlatformProfile& profile, const AppTheme& theme, QWidget* parent = nullptr);

    // The runtime the next render uses, as the runtime list names it.
    void setRuntime(const QString& runtime);

private:
    QLabel* m_runtime;
};

} // namespace corvena
