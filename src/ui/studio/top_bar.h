#pragma once

#include "models/kept_render.h"
#include "paint/app_theme.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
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
        QList<KeptRender> renders; // newest first
    };

    TopBar(ProviderManager& provider, const PlatformProfile& profile, const AppTheme& theme,
           QWidget* parent = nullptr);

    void setValues(const Values& values);

    ServiceStatus* serviceStatus() const { return m_status; }
    BusyButton* imagesButton() const { return m_images; }
    QPushButton* renderButton() const { return m_render; }
    // The project chip's menu: rename, duplicate, delete, and every kept render.
    QWidget* projectChip() const;
    QMenu* projectMenu() const { return m_projectMenu; }

Q_SIGNALS:
    void home();
    void settings();
    void render();
    void images();
    void startMedia();
    void renameProject();
    void duplicateProject();
    void deleteProject();
    // A kept render, by its place in the list (0: the newest).
    void playRender(int index);
    void revealRender(int index);
    void exportRender(int index);
    void deleteRender(int index);

private:
    const AppTheme& m_theme;
    QLabel* m_project;
    ServiceStatus* m_status;
    BusyButton* m_images;
    QPushButton* m_render;
    QString m_projectName;
    QMenu* m_projectMenu;
    QMenu* m_rendersMenu;
    QList<KeptRender> m_renders;
    void fillRendersMenu();
};

} // namespace corvena
