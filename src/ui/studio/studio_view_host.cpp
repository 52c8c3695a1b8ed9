/*
 * Gives the studio the pieces that need a real window: notices, the revision question, file
 * pickers and the render dialog. The toast is made once and reused for each notice, while a dialog
 * is created per request. Qt's parent tree under the window owns these widgets, so the host holds
 * them through QPointer and tests for null before using them.
 */
#include "studio_view_host.h"

#include "ui/render/render_dialog.h"
#include "ui/render/revision_dialog.h"
#include "ui/widgets/toast.h"

#include <QLineEdit>
#include <qcoro/qcorosignal.h>

namespace corvena {

StudioViewHost::StudioViewHost(QWidget* window, Services services, const AppTheme& theme)
    : m_window(window)
    , m_services(services)
    , m_theme(theme)
    , m_fileDialogs(window)
    , m_toast(new Toast(theme, window)) {
    m_toast->setWordWrap(true);
    m_toast->setFixedWidth(toastWidth);
}

StudioViewHost::~StudioViewHost() {
    // The dialog is a child of the window, so the host's end would not by itself take it down. The
    // pointer is already null if the user closed it and Qt deleted it.
    if (m_renderDialog)
        m_renderDialog->close();
}

Toast* StudioViewHost::toastWidget() const {
    return m_toast;
}

RenderDialog* StudioViewHost::renderDialog() const {
    return m_renderDialog;
}

void StudioViewHost::toast(const QString& message) {
    // Replaces whatever notice is showing.
    if (m_toast)
        m_toast->showMessage(message, toastMs);
}

QCoro::Task<std::optional<QString>> StudioViewHost::askRevision() {
    // The window owns the dialog and may destroy it while the coroutine is suspended, so the
    // pointer is tested again after the wait.
    QPointer<RevisionDialog> dialog = new RevisionDialog(m_theme, m_window);
    // Unlike exec(), open() returns at once and starts no nested event loop; the wait happens in
    // co_await below.
    dialog->open();
    dialog->field()->setFocus();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QString> answer;
    if (dialog) {
        if (result == QDialog::Accepted)
            answer = dialog->instruction();
        // The coroutine can resume from inside the dialog's own finished signal, so the dialog
        // must not be deleted on the spot.
        dialog->deleteLater();
    }
    // Cancelling, or losing the dialog during the wait, returns an empty optional.
    co_return answer;
}

std::optional<QString> StudioViewHost::saveFile(const QString& suggestedName) {
    return m_fileDialogs.saveFile(suggestedName);
}

std::optional<QString> StudioViewHost::openAudioFile() {
    return m_fileDialogs.openFile(
        QStringLiteral("Choose music"),
        QStringLiteral("Audio (*.mp3 *.m4a *.aac *.ogg *.opus *.flac *.wav);;All files (*)"));
}

std::optional<QString> StudioViewHost::openImageFile() {
    return m_fileDialogs.openFile(QStringLiteral("Choose a photo"),
                                  QStringLiteral("Images (*.jpg *.jpeg *.png);;All files (*)"));
}

std::optional<QString> StudioViewHost::openVideoFile() {
    return m_fileDialogs.openFile(
        QStringLiteral("Choose a video"),
        QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv);;All files (*)"));
}

void StudioViewHost::openRenderDialog(RenderDialogRequest request) {
    // The callback captures this guarded copy instead of the host, so it does not need the host
    // alive and does nothing once the toast is gone.
    QPointer<Toast> toast = m_toast;
    auto* dialog = new RenderDialog(
        RenderDialogController::Inputs{
            m_services.render, std::move(request.onDone), request.projectName, m_services.provider,
            request.runtime, std::move(request.scenes), request.voice, m_services.desktop,
            m_fileDialogs, request.choices, std::move(request.onChoices)},
        m_theme,
        [toast](const QString& text, int milliseconds) {
            if (toast)
                toast->showMessage(text, milliseconds);
        },
        m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_renderDialog = dialog;
    dialog->start();
}

} // namespace corvena
