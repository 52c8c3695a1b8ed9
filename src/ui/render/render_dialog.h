#pragma once

#include "paint/app_theme.h"
#include "studio/render_dialog_controller.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace corvena {

class BusyButton;
class IconGlyph;
class ToggleSwitch;

// The modal window a render runs in, over its controller: the format and captions with Render
// first, then progress with the time taken and left while rendering (Cancel stops the render),
// the file with Reveal / Save a copy / Play / Done when finished, the fixed failure text with
// Close and Start & retry after a failure. The window behind it is dimmed.
class RenderDialog : public QDialog {
    Q_OBJECT

public:
    using Notice = std::function<void(const QString& text, int milliseconds)>;

    RenderDialog(RenderDialogController::Inputs inputs, const AppTheme& theme, Notice notice,
                 QWidget* parent);
    ~RenderDialog() override;

    // Opens the dialog on its options; Render starts the render.
    void start();
    RenderDialogController& controller() { return *m_controller; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* runtimeLabel() const { return m_runtime; }
    QLabel* bodyLabel() const { return m_body; }
    QLabel* progressLabel() const { return m_progressLine; }
    QLabel* failureLabel() const { return m_failure; }
    // What the render went without, one line each; and what keeping it changed.
    QLabel* warningsLabel() const { return m_warnings; }
    QLabel* keepNoticeLabel() const { return m_keepNotice; }
    QLabel* timingLabel() const { return m_timing; }
    QWidget* optionsPanel() const { return m_options; }
    // The segment of a format ("16:9") or a caption choice ("None", "SRT + VTT", "Burned in").
    QPushButton* optionButton(const QString& caption) const;
    QProgressBar* progressBar() const { return m_progress; }
    QList<QPushButton*> visibleButtons() const;
    QPushButton* button(const QString& caption) const;

    void done(int result) override;
    // Escape while rendering cancels the render, and the dialog stays to say so; while the
    // video is kept it waits for the copy.
    void reject() override;

private:
    void refresh();
    // The button a keyboard user acts with next in this phase.
    QPushButton* mainButton() const;

    std::unique_ptr<RenderDialogController> m_controller;
    const AppTheme& m_theme;
    Notice m_notice;
    QPointer<QWidget> m_scrim;
    IconGlyph* m_icon;
    QLabel* m_title;
    QLabel* m_runtime;
    QProgressBar* m_progress;
    QLabel* m_body;
    QLabel* m_progressLine;
    QLabel* m_failure;
    QLabel* m_warnings;
    QLabel* m_keepNotice;
    QLabel* m_timing;
    QWidget* m_options;
    QList<QPushButton*> m_formatSegments;
    QList<QPushButton*> m_captionSegments;
    ToggleSwitch* m_motion = nullptr;
    QTimer* m_ticker; // the time taken, once a second while rendering
    QPushButton* m_render;
    QPushButton* m_again;
    QWidget* m_output;
    QLabel* m_outputName;
    QLabel* m_outputDetails;
    QPushButton* m_cancel;
    QPushButton* m_reveal;
    QPushButton* m_save;
    QPushButton* m_play;
    QPushButton* m_done;
    QPushButton* m_close;
    BusyButton* m_retry;
    std::optional<RenderDialogController::Phase> m_focusedPhase;
};

} // namespace corvena
