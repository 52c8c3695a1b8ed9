#pragma once

#include "json/json_fields.h"
#include "render_client.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

class Desktop;
class FileDialogs;
class ProviderManager;

// The render dialog without its window: starts the render when opened, follows its progress,
// then offers the file, or after a failure a re-probe of the providers and a retry. Work that
// completes after close() changes nothing.
class RenderDialogController : public QObject {
    Q_OBJECT

public:
    enum class Phase { rendering, done, error };

    struct Inputs {
        RenderClient& render;
        // Called for a finished render; answers where the video is kept from now on (a later
        // render replaces the render folder's file), which the dialog's actions then use.
        std::function<QString(const RenderResult&)> onDone;
        QString projectName;
        ProviderManager& provider;
        QString runtime;
        Json scenes;
        QString voice;
        Desktop& desktop;
        FileDialogs& fileDialogs;
    };

    explicit RenderDialogController(Inputs inputs);

    Phase phase() const { return m_phase; }
    const std::optional<RenderResult>& result() const { return m_result; }
    bool starting() const { return m_starting; }
    bool isOpen() const { return m_open; }
    int progressStep() const { return m_step; }
    int progressSteps() const { return m_steps; }
    const QString& progressText() const { return m_progressText; }
    // The last failure's own message (e.g. "ffmpeg failed: …"), shown beside the fixed text.
    const QString& failureMessage() const { return m_failure; }
    // "Start & retry" is offered only when the media provider really is not up; a failure of
    // the render folder is the folder's, whatever the provider does.
    bool offersStart() const;
    bool folderFailure() const { return m_folderFailure; }

    QString title() const;
    QString bodyText() const;
    QString headerRuntime() const;  // "{runtime} · 1080p"
    QString outputFileName() const; // after the last "/"
    QString outputDetails() const;  // "{seconds}s · {kilobytes} KB"
    static QString outputDetails(const RenderResult& result);

    QCoro::Task<void> renderNow();
    QCoro::Task<void> startAndRetry();
    void saveCopy();
    void reveal();
    void play();
    // Cancel, Done and Close: the dialog goes away; a render still running is dropped.
    void close();

Q_SIGNALS:
    void changed();
    void notice(const QString& text, int milliseconds);

private:
    void setPhase(Phase phase);

    Inputs m_inputs;
    Phase m_phase = Phase::rendering;
    std::optional<RenderResult> m_result;
    QString m_videoPath; // where the finished video is kept
    bool m_starting = false;
    bool m_folderFailure = false;
    bool m_open = true;
    int m_step = 0;
    int m_steps = 0;
    QString m_progressText;
    quint64 m_renderId = 0; // the render whose progress is shown
    QString m_failure;
};

} // namespace corvena
