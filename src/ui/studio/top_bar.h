#pragma once

#include "paint/app_theme.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvena {

class BusyButton;
class PlatformProfile;
class ProviderManager;
class ServiceStatus;

// The studio's top bar: home, product name, project chip, service status, the local chip, the
// Images button (only with an image source), Render and settings.
class TopBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 52;

    struct Values {
        QString projectName;
        bool mediaActive = false;
        bool fetchingImages = false;
    };

    TopBar(ProviderManager& provider, const PlatformProfile& profile, const AppTheme& theme,
           QWidget* parent = nullptr);

    void setValues(const Values& values);

    ServiceStatus* serviceStatus() const { return m_status; }
    BusyButton* imagesButton() const { return m_images; }
    QPushButton* renderButton() const { return m_render; }

Q_SIGNALS:
    void home();
    void settings();
    void render();
    void images();
    void startMedia();

private:
    const AppTheme& m_theme;
    QLabel* m_project;
    ServiceStatus* m_status;
    BusyButton* m_images;
    QPushButton* m_render;
    QString m_projectName;
};

} // namespace corvena
