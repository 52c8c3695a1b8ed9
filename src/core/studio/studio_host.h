#pragma once

#include "json/json_fields.h"
#include "runtimes/render_client.h"
#include "studio/render_dialog_controller.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

// What the studio needs from its window: notices, the revision prompt, the file dialogs and the
// render dialog.
class StudioHost {
public:
    struct RenderDialogRequest {
        QString projectName;
        QString runtime;
        Json scenes;
        QString voice;
        // Keeps the finished video with the project and answers where (or why not).
        RenderDialogController::Keeper onDone;
        RenderDialogController::Choices choices = {};
        std::function<void(const RenderDialogController::Choices&)> onChoices = {};
    };

    virtual ~StudioHost() = default;

    // One notice at a time: a new one replaces the last.
    virtual void toast(const QString& message) = 0;
    // "Revise with agent": the typed instruction, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askRevision() = 0;
    // The chosen path, or none when cancelled.
    virtual std::optional<QString> saveFile(const QString& suggestedName) = 0;
    // An audio file chosen by the user (the music bed), or none when cancelled.
    virtual std::optional<QString> openAudioFile() { return std::nullopt; }
    // A picture chosen by the user (a scene's photo), or none when cancelled.
    virtual std::optional<QString> openImageFile() { return std::nullopt; }
    // A video chosen by the user (a scene's video background), or none when cancelled.
    virtual std::optional<QString> openVideoFile() { return std::nullopt; }
    // Opens the render dialog without waiting for it; onDone is called for a finished render.
    virtual void openRenderDialog(RenderDialogRequest request) = 0;
};

} // namespace corvena
