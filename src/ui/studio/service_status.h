#pragma once

#include "paint/app_theme.h"

#include <QWidget>

namespace corvena {

class ProviderManager;

// Two status dots, "agent" and "media", redrawn after every probe of the provider manager. A
// click anywhere asks for the media provider to be started.
class ServiceStatus : public QWidget {
    Q_OBJECT

public:
    ServiceStatus(ProviderManager& provider, const AppTheme& theme, QWidget* parent = nullptr);

    QString tooltipText() const;
    QColor agentColour() const;
    QColor mediaColour() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void startMedia();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    ProviderManager& m_provider;
    const AppTheme& m_theme;
};

} // namespace corvena
