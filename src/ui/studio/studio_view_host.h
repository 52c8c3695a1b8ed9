#pragma once

#include "paint/app_theme.h"
#include "studio/studio_host.h"
#include "ui/render/widget_file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace corvena {

class Desktop;
class ProviderManager;
class RenderClient;
class RenderDialog;
class Toast;

// The studio's window-side needs: notices 420 wide at the bottom of the studio (one at a time),
// the revision dialog, the save-file dialog and the render dialog.
class StudioViewHost final : public StudioHost {
public:
    struct Services {
        RenderClient& render;
        ProviderManager& provider;
        Desktop& desktop;
    };
    static constexpr int toastWidth = 420;
    static constexpr int toastMs = 4000;

    StudioViewHost(QWidget* window, Services services, const AppTheme& theme);
    ~StudioViewHost() override;

    void toast(const QString& message) override;
    QCoro::Task<std::optional<QString>> askRevision() override;
    std::optional<QString> saveFile(const QString& suggestedName) override;
    std::optional<QString> openAudioFile() override;
    std::optional<QString> openImageFile() override;
    std::optional<QString> openVideoFile() override;
    void openRenderDialog(RenderDialogRequest request) override;

    Toast* toastWidget() const;
    RenderDialog* renderDialog() const;

private:
    QPointer<QWidget> m_window;
    Services m_services;
    const AppTheme& m_theme;
    WidgetFileDialogs m_fileDialogs;
    QPointer<Toast> m_toast;
    QPointer<RenderDialog> m_renderDialog;
};

} // namespace corvena
