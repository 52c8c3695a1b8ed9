/*
 * Assembles the studio's panels into one widget and keeps them in step with a Studio object.
 * Control runs in a circle: a panel's signal or a shortcut calls the studio, the studio reports a
 * change, and refresh() reads its state and hands it to the panels. Playback has its own path, in
 * which playbackChanged starts or stops a ticker whose ticks go back to the studio. Actions that
 * reach past the studio, such as renaming or deleting the project, leave as the view's own
 * signals. The studio, theme and services are held by reference and must outlive the view.
 */
#include "studio_view.h"

#include "agent/conversation_controller.h"
#include "capability_bar.h"
#include "chart_data_editor.h"
#include "images/media_settings.h"
#include "inspector.h"
#include "left_rail.h"
#include "playback_ticker.h"
#include "preview_stage.h"
#include "scene_image_cache.h"
#include "scene_media_control.h"
#include "scene_video_frames.h"
#include "side_panel.h"
#include "studio/studio.h"
#include "studio_controls.h"
#include "timeline.h"
#include "tools/provider_manager.h"
#include "top_bar.h"
#include "transport.h"
#include "ui/widgets/accessible_roles.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace corvena {

namespace {

// "Start" on the status: probe, and once that is done probe again.
QCoro::Task<void> probeTwice(ProviderManager& provider) {
    // The second probe starts after the first has finished. The provider is taken by reference, so
    // it has to live until both are done.
    co_await provider.probe();
    co_await provider.probe();
}

} // namespace

StudioView::StudioView(Studio& studio, Services services, const AppTheme& theme,
                       PlatformProfile profile, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_services(services)
    , m_theme(theme)
    , m_profile(profile) {
    setObjectName(QStringLiteral("studioView"));
    setStyleSheet(studioStyleSheet(theme));
    m_images = new SceneImageCache(this);
    // FFmpeg as the renderers find it: on the profile's widened search path.
    SceneVideoFrames::Limits video;
    // The lookup below reads this same PATH back, so ffmpeg is searched for on the path that
    // SceneVideoFrames is given too.
    video.environment.insert(QStringLiteral("PATH"), profile.widenedPath(video.environment));
    const QString ffmpeg = QStandardPaths::findExecutable(
        QStringLiteral("ffmpeg"), video.environment.value(QStringLiteral("PATH"))
                                      .split(profile.pathSeparator(), Qt::SkipEmptyParts));
    if (!ffmpeg.isEmpty())
        video.program = ffmpeg;
    m_videos = new SceneVideoFrames(std::move(video), this);
    m_ticker = new PlaybackTicker(
        [this](std::chrono::microseconds elapsed) { m_studio.onTick(elapsed); }, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topBar = new TopBar(services.provider, m_profile, theme, this);
    layout->addWidget(m_topBar);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_rail = new LeftRail(theme, this);
    row->addWidget(m_rail);
    m_sidePanel = new SidePanel(studio, services.agent, m_profile, theme, this);
    row->addWidget(m_sidePanel);
    m_preview = new PreviewStage(*m_images, *m_videos, theme, this);
    row->addWidget(m_preview, 1);
    m_inspector = new Inspector(theme, this);
    row->addWidget(m_inspector);
    layout->addLayout(row, 1);

    auto* timelineBox = new QWidget(this);
    timelineBox->setObjectName(QStringLiteral("timelineBox"));
    timelineBox->setAttribute(Qt::WA_StyledBackground);
    auto* timelineLayout = new QVBoxLayout(timelineBox);
    timelineLayout->setContentsMargins(0, 0, 0, 0);
    m_timeline = new Timeline(theme, timelineBox);
    timelineLayout->addWidget(m_timeline);
    layout->addWidget(timelineBox);
    m_capabilities = new CapabilityBar(m_profile, theme, this);
    layout->addWidget(m_capabilities);

    // A click on the preview, the timeline or an empty part of the studio takes the focus out of
    // a text field, so the studio's keys apply again.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Studio"));
    m_preview->setFocusPolicy(Qt::ClickFocus);
    m_preview->setAccessibleName(QStringLiteral("Preview"));
    // The timeline is in the Tab order: ← and → select the scene before or after.
    m_timeline->setFocusPolicy(Qt::StrongFocus);
    AccessibleRoles::setRole(m_timeline, QAccessible::List);
    m_timeline->setAccessibleDescription(QStringLiteral("← and → select a scene"));

    // The panels have to exist before this: wire() asks the inspector for its photo and video
    // controls and its gate. refresh() then fills the panels and sets the tab order for the first
    // time.
    wire();
    installShortcuts();
    refresh();
}

void StudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A fresh studio has the focus on itself, not on a control that would take Space.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

// Chains the widgets in pairs: for a, b and c it calls setTabOrder(a, b) and then (b, c), with the
// timeline joined to the last. findChildren lists the widgets under a panel, without the panel
// itself, in the order of the object tree, so the order in which a panel makes its controls
// decides the order of Tab.
void StudioView::orderTabs() {
    // Tab follows the layout: top bar, rail, side panel (the chat is built later than the
    // panels after it), preview controls, inspector fields and the gate, then the timeline.
    QWidget* previous = nullptr;
    for (QWidget* panel :
         std::initializer_list<QWidget*>{m_topBar, m_rail, m_sidePanel, m_preview, m_inspector}) {
        for (QWidget* widget : panel->findChildren<QWidget*>()) {
            // Click-only widgets are skipped, as are those with a focus proxy, since the proxy is
            // what takes the focus. The TabFocus bit is also part of StrongFocus, so such widgets
            // stay in.
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
                continue;
            if (previous)
                QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    if (previous)
        QWidget::setTabOrder(previous, m_timeline);
    // Last, so that the loop above does not undo the order the gate sets.
    m_inspector->gate()->orderTabs();
}

StudioView::~StudioView() {
    // The ticker is a child and is deleted by the base class, after this body has run. Stopping it
    // first means no tick reaches the studio while the view is being taken down.
    m_ticker->stop();
}

void StudioView::wire() {
    Studio& s = m_studio;
    connect(&s, &Studio::changed, this, &StudioView::refresh);
    // The ticker follows the studio's playing state alone, so the preview's button and the Space
    // key just call togglePlay() and leave the ticker to this.
    connect(&s, &Studio::playbackChanged, this, [this](bool playing) {
        if (playing)
            m_ticker->start();
        else
            m_ticker->stop();
    });

    connect(m_topBar, &TopBar::home, this, &StudioView::home);
    connect(m_topBar, &TopBar::settings, this, &StudioView::settings);
    connect(m_topBar, &TopBar::render, this, [&s] { s.openRender(); });
    connect(m_topBar, &TopBar::images, this, [&s] { s.fetchImages(); });
    connect(m_topBar, &TopBar::startMedia, this, [this] { probeTwice(m_services.provider); });
    connect(m_topBar, &TopBar::renameProject, this, &StudioView::renameProject);
    connect(m_topBar, &TopBar::duplicateProject, this, &StudioView::duplicateProject);
    connect(m_topBar, &TopBar::deleteProject, this, &StudioView::deleteProject);
    connect(m_topBar, &TopBar::playRender, this, &StudioView::playRender);
    connect(m_topBar, &TopBar::revealRender, this, &StudioView::revealRender);
    connect(m_topBar, &TopBar::exportRender, this, [&s](int index) { s.exportRender(index); });
    connect(m_topBar, &TopBar::deleteRender, this, [&s](int index) { s.removeRender(index); });

    connect(m_rail, &LeftRail::selected, this, [&s](int index) { s.onRailSelect(index); });
    connect(m_sidePanel, &SidePanel::collapse, this, [&s] {
        if (s.panelOpen())
            s.onRailSelect(s.railIndex()); // the same button again closes the panel
    });

    connect(m_preview, &PreviewStage::scrub, this, [&s](double seconds) { s.scrub(seconds); });
    connect(m_preview, &PreviewStage::toggle, this, [&s] { s.togglePlay(); });
    connect(m_timeline, &Timeline::selected, this, [&s](int index) { s.selectScene(index); });
    connect(m_timeline, &Timeline::seek, this, [&s](double seconds) { s.scrub(seconds); });

    connect(m_inspector, &Inspector::changed, this,
            [&s](const Scene& scene) { s.updateScene(scene); });
    // Typing sends a burst string along with the scene, and typingDone ends the burst; a plain
    // change above carries none.
    connect(m_inspector, &Inspector::typed, this,
            [&s](const Scene& scene, const QString& burst) { s.updateScene(scene, burst); });
    connect(m_inspector, &Inspector::typingDone, this, [&s] { s.endBurst(); });
    connect(m_inspector, &Inspector::undo, this, [&s] { s.undoEdit(); });
    connect(m_inspector, &Inspector::redo, this, [&s] { s.redoEdit(); });
    connect(m_inspector, &Inspector::duration, this,
            [&s](double seconds) { s.setDuration(seconds); });
    connect(m_inspector, &Inspector::add, this, [&s] { s.addScene(); });
    connect(m_inspector, &Inspector::remove, this, [&s] { s.deleteScene(); });
    connect(m_inspector, &Inspector::moveLeft, this, [&s] { s.moveScene(-1); });
    connect(m_inspector, &Inspector::moveRight, this, [&s] { s.moveScene(+1); });
    // These controls and the gate are fetched once, so the inspector has to make them in its
    // constructor and keep the same ones. The chart editor, made lazily, is read anew in
    // refresh().
    SceneMediaControl* photo = m_inspector->photoControl();
    connect(photo, &SceneMediaControl::chooseFile, this, [&s] { s.choosePhoto(); });
    connect(photo, &SceneMediaControl::search, this, [&s] { s.searchPhoto(); });
    connect(photo, &SceneMediaControl::remove, this, [&s] { s.removePhoto(); });
    SceneMediaControl* video = m_inspector->videoControl();
    connect(video, &SceneMediaControl::chooseFile, this, [&s] { s.chooseVideo(); });
    connect(video, &SceneMediaControl::search, this, [&s] { s.searchVideo(); });
    connect(video, &SceneMediaControl::remove, this, [&s] { s.removeVideo(); });
    ApprovalGate* gate = m_inspector->gate();
    connect(gate, &ApprovalGate::runtimeChosen, this,
            [&s](const QString& runtime) { s.chooseRuntime(runtime); });
    connect(gate, &ApprovalGate::voiceChosen, this,
            [&s](const QString& voice) { s.chooseVoice(voice); });
    connect(gate, &ApprovalGate::narrate, this, [&s] { s.generateNarration(); });
    connect(gate, &ApprovalGate::approve, this, [&s] { s.approveStage(); });
    connect(gate, &ApprovalGate::revise, this, [&s] { s.revise(); });
    connect(gate, &ApprovalGate::undo, this, [&s] { s.undoEdit(); });
    connect(gate, &ApprovalGate::redo, this, [&s] { s.redoEdit(); });
}

bool StudioView::textFieldFocused() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QPlainTextEdit*>(focus))
        return true;
    // An editable combo box is the focus proxy of its own line edit, so the focus widget is the
    // box and the test above misses it.
    const auto* combo = qobject_cast<const QComboBox*>(focus);
    return combo && combo->isEditable();
}

bool StudioView::valueControlFocused() const {
    const QWidget* focus = QApplication::focusWidget();
    return qobject_cast<const QComboBox*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
           qobject_cast<const QAbstractSlider*>(focus) || qobject_cast<const ScrubSlider*>(focus);
}

void StudioView::forwardKey(const QKeySequence& sequence) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || sequence.isEmpty())
        return;
    const QKeyCombination combination = sequence[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    // sendEvent delivers before it returns and does not take ownership, so the events can live on
    // the stack. Both go to the widget that had the focus at the start, even if the press moves
    // the focus.
    QCoreApplication::sendEvent(focus, &press);
    QCoreApplication::sendEvent(focus, &release);
}

void StudioView::confirmDelete() {
    // The last scene is kept: with one scene, the Delete key does nothing and asks nothing.
    if (m_studio.scenes().size() <= 1)
        return;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Delete scene"),
                    QStringLiteral("Delete the scene \"%1\"?").arg(m_studio.scene().title),
                    QMessageBox::Cancel, this);
    QPushButton* remove = ask.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    // With Cancel as the default, Enter in the fresh dialog deletes nothing.
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.setInformativeText(QStringLiteral("Undo brings it back."));
    ask.exec();
    // The Delete button was added by its text and has no standard button code, so it is recognised
    // by its pointer. Closing the dialog any other way deletes nothing.
    if (ask.clickedButton() == remove)
        m_studio.deleteScene();
}

void StudioView::installShortcuts() {
    // Editor keys anywhere in the window while no text field has the focus (text fields keep
    // their own meanings); the arrows and Delete also leave drop-downs, spin boxes and sliders
    // their own. A focused button takes Space and Enter before these (InputGuard).
    struct Key {
        QKeySequence sequence;
        bool valueControlsKeep;
        std::function<void()> action;
    };
    const Key keys[] = {
        {QKeySequence(Qt::Key_Space), false, [this] { m_studio.togglePlay(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), false, [this] { m_studio.undoEdit(); }},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), false, [this] { m_studio.redoEdit(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), false, [this] { m_studio.redoEdit(); }},
        {QKeySequence(Qt::Key_Left), true,
         [this] { m_studio.selectScene(m_studio.selected() - 1); }},
        {QKeySequence(Qt::Key_Right), true,
         [this] { m_studio.selectScene(m_studio.selected() + 1); }},
        {QKeySequence(Qt::Key_Delete), true, [this] { confirmDelete(); }},
    };
    for (const Key& key : keys) {
        auto* shortcut = new QShortcut(key.sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        // The keys array is gone once this method returns, so the lambda copies what it needs from
        // it. The shortcut is a child of the view and is captured as a pointer.
        connect(shortcut, &QShortcut::activated, this,
                [this, shortcut, keep = key.valueControlsKeep, action = key.action,
                 sequence = key.sequence] {
                    if (textFieldFocused())
                        return;
                    if (keep && valueControlFocused()) {
                        // The shortcut took the key first: hand it to the control it belongs
                        // to, with the shortcut off so that it does not take it again.
                        shortcut->setEnabled(false);
                        forwardKey(sequence);
                        shortcut->setEnabled(true);
                        return;
                    }
                    action();
                });
    }
}

void StudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_timeline->setFixedHeight(Timeline::heightFor(height()));
}

void StudioView::refresh() {
    const Studio& s = m_studio;
    // The page may dispose the studio while the view still exists; the panels then keep the values
    // they last had.
    if (s.disposed())
        return;
    m_topBar->setValues(
        {s.projectName(), m_services.media.isActive(), s.fetchingImages(), s.renders()});
    m_rail->setRailIndex(s.railIndex());
    if (s.panelOpen()) {
        m_sidePanel->setRailIndex(s.railIndex());
        m_sidePanel->show();
    } else if (m_sidePanel->isVisibleTo(this) || m_sidePanel->body()) {
        // Runs while the panel is not yet hidden or still has a body, so later refreshes with the
        // panel closed skip it. isVisibleTo(this) is true for an unhidden panel even before the
        // view itself is on screen, as in the constructor's refresh.
        m_sidePanel->release();
        m_sidePanel->hide();
    }
    m_capabilities->setRuntime(s.runtime());
    // Without music the name is empty and the last argument is false. With it, the strip gets the
    // file name alone: /music/song.mp3 gives song.mp3.
    m_capabilities->setMusic(s.music() ? QFileInfo(s.music()->path).fileName() : QString(),
                             s.musicMissing(), s.music() && s.music()->enabled);
    m_preview->setVideo(s.scenes(), s.format());
    m_preview->setValues(s.scene(), s.playhead(), s.total(), s.playing());
    // Filled by position, so the order has to match the fields of Inspector::Values; the inner
    // braces fill a nested struct. The cast is there because braces refuse a narrowing conversion
    // to int.
    Inspector::Values values{s.scene(),
                             s.stageName(),
                             s.selected(),
                             int(s.scenes().size()),
                             {s.approvalCaption(), s.narrating(), s.voice(), s.voices(),
                              s.runtime(), s.runtimes(), s.revising(), s.canUndo(), s.canRedo()},
                             s.searchingPhoto(),
                             s.searchingVideo()};
    m_inspector->setValues(values);
    m_timeline->setValues(s.scenes(), s.total(), s.stage(), s.selected(), s.playhead());
    // Built again when a panel gains or loses its lazily made controls.
    const std::pair<QWidget*, QWidget*> built{m_sidePanel->body(), m_inspector->chartEditor()};
    // Checked after the panels have their values, since that can make or drop either widget. The
    // flag covers the first call, when both may be null and equal to the empty pointers. As
    // QPointers, the stored ones turn null when their widget is deleted, so a new body at the same
    // address still counts as a change.
    if (!m_tabsOrdered || built != std::pair<QWidget*, QWidget*>{m_orderedBody, m_orderedChart}) {
        m_tabsOrdered = true;
        m_orderedBody = built.first;
        m_orderedChart = built.second;
        orderTabs();
    }
}

} // namespace corvena
