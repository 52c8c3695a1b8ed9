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
    // The project's music file ("Music · ready · bees.mp3", "Music · missing · bees.mp3" when
    // it cannot be read), or none ("Music · none").
    void setMusic(const QString& fileName, bool missing = false, bool enabled = true);

private:
    QLabel* m_runtime;
    const AppTheme& m_theme;
    class CapabilityChip* m_music = nullptr;
};

} // namespace corvena
