#pragma once

#include <QWidget>

class QPushButton;

namespace corvena {

struct AppTheme;
class HomeFlow;
class StatusPill;

// "Local engine" with the Agent and Voice + Render pills, and Start while the media half is not
// known to be up. Redrawn whenever the provider manager has probed.
class EngineStatus : public QWidget {
    Q_OBJECT

public:
    EngineStatus(const AppTheme& theme, HomeFlow& flow, QWidget* parent = nullptr);

private:
    void refresh();

    const AppTheme& m_theme;
    HomeFlow& m_flow;
    StatusPill* m_agent;
    StatusPill* m_media;
    QPushButton* m_start;
};

} // namespace corvena
