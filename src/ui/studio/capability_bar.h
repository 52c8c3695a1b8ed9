#pragma once

#include "paint/app_theme.h"

#include <QWidget>

namespace corvena {

class PlatformProfile;

// The strip at the bottom of the studio: one chip per media capability, ready or on the
// roadmap (its tooltip the host's own wording), and the fixed "runtime: remotion".
class CapabilityBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 32;

    CapabilityBar(const PlatformProfile& profile, const AppTheme& theme, QWidget* parent = nullptr);
};

} // namespace corvena
