/*
 * Builds the pictures of the studio, its music panel, the render dialog and the approval gate.
 * Studio shots share StudioShotState, which sets up a whole studio over the test services; a
 * shot's arrange function then puts it into the wanted state through the studio's own calls.
 * Render shots have a smaller state with a fake command runner and stop the render at a chosen
 * step. States that would pass quickly are held by giving a server reply or a tool run a delay of
 * 60 seconds, far beyond the settle time. Work that needs a laid-out view is put on a timer
 * shorter than the settle time.
 */
#include "agent/conversation_controller.h"
#include "core/studio/studio_fixture.h"
#include "models/sample_plan.h"
#include "paint/app_theme.h"
#include "shots_areas.h"
#include "support/language_plans.h"
#include "support/ollama_fixtures.h"
#include "support/recording_desktop.h"
#include "ui/render/render_dialog.h"
#include "ui/render/revision_dialog.h"
#include "ui/studio/approval_gate.h"
#include "ui/studio/inspector.h"
#include "ui/studio/left_rail.h"
#include "ui/studio/preview_stage.h"
#include "ui/studio/scene_media_control.h"
#include "ui/studio/studio_controls.h"
#include "ui/studio/studio_view.h"
#include "ui/studio/studio_view_host.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace corvena::shots {

namespace {

using namespace std::chrono_literals;

// A studio over the test services with the window-side host, as the shell's page builds it.
struct StudioShotState {
    test::StudioFixture f;
    test::RecordingDesktop desktop;
    // Parent of the view and given to the host. The destructor resets it by hand, because its
    // place in this list would otherwise have it destroyed after the studio.
    std::unique_ptr<QWidget> page;
    std::unique_ptr<StudioViewHost> host;
    std::unique_ptr<Studio> studio;
    // Owned by the page through Qt's parent link, so it is gone once the page is reset.
    StudioView* view = nullptr;

    // The server and runner answers are set before the studio and the view are built, so requests
    // made during construction already find them.
    explicit StudioShotState(QList<Scene> scenes, std::optional<QString> brief = std::nullopt,
                             std::optional<MusicBed> music = std::nullopt) {
        f.server.answer("/api/tags", test::TestHttpServer::json(
                                         200, R"({"models":[{"name":"qwen2.5:latest"}]})"));
        f.runner.found = {{PlatformProfile::host().speechTool(), true},
                          {QStringLiteral("ffmpeg"), true}};
        // A machine's voice list, so the inspector shows its voice menu as it does for users.
        f.runner.answer = [synthesis = f.runner.answer](const test::FakeCommandRunner::Call& call) {
            // Just the exact list of one argument gets the voice table. Any other call goes on to
            // the fixture's earlier answer, captured before it was replaced here.
            if (call.arguments == QStringList{QStringLiteral("--voices")})
                return CommandResult{
                    0,
                    QStringLiteral("Pty Language Age/Gender VoiceName File Other Languages\n"
                                   " 5  af  --/M  Afrikaans  gmw/af\n"
                                   " 2  en-gb  --/M  English_(Great_Britain)  gmw/en  (en 2)\n"
                                   " 5  en-us  --/M  English_(America)  gmw/en-US  (en 2)\n"),
                    {}};
            return synthesis(call);
        };
        page = std::make_unique<QWidget>();
        page->setObjectName(QStringLiteral("page"));
        host = std::make_unique<StudioViewHost>(
            page.get(), StudioViewHost::Services{f.render, f.provider, desktop}, AppTheme::dark());
        // The host goes in by reference and so has to exist by now. The brief and the scenes are
        // moved and must not be used after this.
        Studio::Inputs inputs{f.agent,
                              f.tts,
                              f.render,
                              f.provider,
                              f.saver,
                              f.media,
                              f.clock,
                              *host,
                              QStringLiteral("proj_shot"),
                              QStringLiteral("The World in Numbers"),
                              2,
                              QStringLiteral("Samantha"),
                              QStringLiteral("ffmpeg"),
                              std::move(brief),
                              std::move(scenes),
                              {},
                              f.env.dataHome() + QStringLiteral("/renders")};
        if (music) {
            // "+name": a file written in the environment's folder; "-name": one that is not there.
            const bool write = music->path.startsWith(QLatin1Char('+'));
            // The first character is the marker and is cut off. "+Morning Light
            // (instrumental).mp3" becomes that name without the plus in the data folder, and the
            // file is created; "-moved-away.mp3" becomes a path to moved-away.mp3 with nothing
            // written there. The parameter is a copy, so the shot's own value keeps its marker.
            music->path = f.env.dataHome() + QLatin1Char('/') + music->path.mid(1);
            if (write) {
                QFile file(music->path);
                if (file.open(QIODevice::WriteOnly))
                    file.write("audio");
            }
            inputs.music = music;
        }
        // Last use of the inputs, which is why the music had to be filled in before.
        studio = std::make_unique<Studio>(std::move(inputs));
        auto* layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The view gets the Linux profile on whatever machine this runs, whereas the speech tool
        // above follows the host.
        view = new StudioView(*studio, {f.provider, f.media, f.agent}, AppTheme::dark(),
                              PlatformProfile::linuxDesktop(), page.get());
        layout->addWidget(view);
    }

    ~StudioShotState() {
        page.reset(); // the view before the studio it shows
        // Runs while the host and the fixture still exist: members are destroyed after this body,
        // the studio first, then the host, the desktop and the fixture.
        studio->dispose();
    }

    // First scene of the type. A plan without one gives 0, so the shot then shows the first scene
    // instead of using an index out of range.
    int indexOfType(const QString& type) const {
        for (int i = 0; i < studio->scenes().size(); ++i) {
            if (studio->scenes()[i].type == type)
                return i;
        }
        return 0;
    }
};

// A photo-like picture for a background, written where the test environment keeps its files.
QString writePhoto(const QString& folder) {
    QImage photo(1280, 720, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(0.6, QColor(230, 150, 90));
    sky.setColorAt(1, QColor(30, 40, 60));
    painter.fillRect(photo.rect(), sky);
    painter.setBrush(QColor(20, 25, 35));
    painter.setPen(Qt::NoPen);
    // Fourteen towers, 90 apart and 70 wide; the last starts at 40 + 13 * 90 = 1210 and ends at
    // the right edge, 1280. The remainder varies the heights: i = 5 gives 265 % 230 = 35, so its
    // top is at 720 - 120 - 35 = 565. A height of 400 takes each tower past the lower edge, where
    // it is clipped.
    for (int i = 0; i < 14; ++i)
        painter.drawRect(40 + i * 90, 720 - 120 - (i * 53 % 230), 70, 400);
    // Ends painting before the image is saved.
    painter.end();
    const QString path = folder + QStringLiteral("/skyline.png");
    // The name is fixed, so a second call for the same folder overwrites the picture.
    photo.save(path);
    return path;
}

Shot studioShot(QString name, std::function<void(StudioShotState&)> arrange,
                std::chrono::milliseconds settle = 700ms, QSize size = {1440, 900},
                QList<Scene> plan = samplePlan()) {
    return Shot{
        .name = std::move(name),
        .size = size,
        .build = [arrange, plan](std::shared_ptr<void>& holder) -> QWidget* {
            // Built anew from the captured plan on each call, so what arrange changes stays within
            // one picture.
            auto state = std::make_shared<StudioShotState>(plan);
            holder = state;
            // Runs on a complete studio, before the caller gets the page. Timers started in
            // arrange fire during the settle time, so their delay must be shorter than it.
            arrange(*state);
            return state->page.get();
        },
        .settle = settle,
    };
}

// How far a render shot goes: the options before the render, the render itself, or a render
// cancelled under way; a render that went without a photo and a voice, or one not kept.
enum class RenderStep { options, render, cancel, midway, warned, notKept };

// The studio's keeper as a full disk answers it, or one that leaves the video where it is.
QCoro::Task<RenderDialogController::Kept> shotKeep(bool full, RenderResult result) {
    // No path and a message mean the video was not kept; otherwise the render's own path is the
    // kept one.
    if (full)
        co_return RenderDialogController::Kept{
            std::nullopt, QStringLiteral("No space left on device"), {}};
    co_return RenderDialogController::Kept{result.path, {}, {}};
}

// With fail set, the "-vf" runs end in an error. With slow set, a run outlasts the picture, which
// freezes the dialog in its rendering phase. The step decides what is done to the dialog after it
// is built.
Shot renderShot(QString name, bool fail, bool slow, RenderStep step = RenderStep::render,
                QString runtime = QStringLiteral("ffmpeg")) {
    return Shot{
        .name = std::move(name),
        .size = {480, step == RenderStep::options  ? 290
                      : step == RenderStep::warned ? 330
                                                   : 250},
        .build = [fail, slow, step, runtime](std::shared_ptr<void>& holder) -> QWidget* {
            // The dialog comes last so that it is destroyed first: its inputs refer to the
            // fixture, the desktop and the file dialogs above it.
            struct RenderShotState {
                test::StudioFixture f;
                test::RecordingDesktop desktop;
                WidgetFileDialogs dialogs{nullptr};
                std::unique_ptr<RenderDialog> dialog;
            };
            auto state = std::make_shared<RenderShotState>();
            holder = state;
            test::StudioFixture& f = state->f;
            // 60 seconds against a settle time of 900 ms: a slow render is still running when the
            // picture is taken, while runs of 5 ms leave time for a fast one to finish.
            f.runner.runDelay = slow ? 60s : 5ms;
            f.runner.answer = [fail](const test::FakeCommandRunner::Call& call) {
                // Only a synthesis writes a wave file, to the path after "-w"; a voice listing
                // ("--voices") writes nothing.
                const qsizetype wavAt = call.arguments.indexOf(QStringLiteral("-w"));
                // A missing "-w" gives -1, and a "-w" at the very end has no path after it; both
                // are passed over.
                if (call.program == QLatin1String("espeak-ng") && wavAt >= 0 &&
                    wavAt + 1 < call.arguments.size()) {
                    QFile wav(call.arguments[wavAt + 1]);
                    if (wav.open(QIODevice::WriteOnly))
                        wav.write(QByteArray(4000, 'w'));
                }
                if (call.program == QLatin1String("ffprobe"))
                    return CommandResult{0, QStringLiteral("4.6\n"), {}};
                // Returns before any output is written. Unlike a countdown, this fails on every
                // clip run, so retries do not get through either.
                if (fail && call.arguments.contains(QStringLiteral("-vf")))
                    return CommandResult{1, {}, QStringLiteral("Error opening output file")};
                // Returned ahead of the write below, so a loudness run leaves the file named by
                // its last argument alone.
                if (const std::optional<CommandResult> loudness = test::loudnessAnswer(call))
                    return *loudness;
                // Every run writes the file it is asked for, as renders check.
                if (call.program == QLatin1String("ffmpeg")) {
                    QFile out(call.arguments.last());
                    // The two endings mark the final video, which gets 2411724 bytes, or 2.3 times
                    // 1048576; the other outputs get 16.
                    const bool video =
                        call.arguments.last().endsWith(QStringLiteral("render.mp4")) ||
                        call.arguments.last().endsWith(QStringLiteral(".mixed.mp4"));
                    if (out.open(QIODevice::WriteOnly))
                        out.write(QByteArray(video ? 2411724 : 16, 'x'));
                }
                return CommandResult{};
            };
            // Created without a parent, so the state is its sole owner. The keeper ignores the
            // progress callback it is handed and answers at once.
            state->dialog = std::make_unique<RenderDialog>(
                RenderDialogController::Inputs{
                    f.render,
                    [step](RenderResult r, std::function<void(int)>) {
                        return shotKeep(step == RenderStep::notKept, std::move(r));
                    },
                    QStringLiteral("The World in Numbers"), f.provider, runtime,
                    Json::parse(R"([{"title": "Hook", "type": "hero_title", "headline": "Hi",
                                     "subtitle": "", "seconds": 3.5, "accent": "22d3ee"},
                                    {"title": "Close", "type": "text_card", "headline": "Bye",
                                     "subtitle": "", "seconds": 4, "accent": "34d399"}])"),
                    QString(), state->desktop, state->dialogs},
                AppTheme::dark(), nullptr, nullptr);
            // Started directly on the controller, not by a click. The options step leaves this
            // out, so the dialog stays on its first page and the fail and slow flags have no
            // effect.
            if (step != RenderStep::options)
                state->dialog->controller().renderNow();
            // Has to follow renderNow(), which gives it a render to cancel.
            if (step == RenderStep::cancel)
                state->dialog->controller().cancel();
            // Added after the start, while the render is under way, and listed by the dialog once
            // it is done.
            if (step == RenderStep::warned) {
                state->dialog->controller().addWarning(
                    QStringLiteral("scene 2: the photo /home/ana/Pictures/hive.jpg could not be "
                                   "used: there is no such file"));
                state->dialog->controller().addWarning(
                    QStringLiteral("the voice Rachel could not be reached; the narration uses "
                                   "the system voice"));
            }
            if (step == RenderStep::midway) {
                // The render's own report, as a native render gives it frame by frame: the
                // dialog's render is the last one the client numbered.
                const quint64 id = f.render.newRenderId() - 1;
                // The signal is raised here on the client's behalf. The id must match the dialog's
                // render for the report to count as its progress.
                Q_EMIT f.render.progress(id, 160, 230, QStringLiteral("Rendering scene 2 of 2"));
            }
            return state->dialog.get();
        },
        .settle = 900ms,
    };
}

} // namespace

// The music panel over a project's music bed (see StudioShotState for its path).
Shot musicShot(QString name, std::optional<MusicBed> music) {
    return Shot{
        .name = std::move(name),
        .size = {1440, 900},
        .build = [music](std::shared_ptr<void>& holder) -> QWidget* {
            // The bed is copied in on each build, so its path marker is there every time.
            auto state = std::make_shared<StudioShotState>(samplePlan(), std::nullopt, music);
            holder = state;
            // Chooses the rail entry that brings up the music panel.
            state->studio->onRailSelect(3);
            return state->page.get();
        },
        .settle = 700ms,
    };
}

// Adds the shots in the order they are listed. Nothing is built here: the functions stored in each
// shot run later, so they may capture by value but not refer to locals.
void addStudioShots(ShotSheet& sheet) {
    sheet.add(musicShot(QStringLiteral("studio-music-empty"), std::nullopt));
    sheet.add(musicShot(QStringLiteral("studio-music-file"),
                        MusicBed{QStringLiteral("+Morning Light (instrumental).mp3"), -22, true}));
    sheet.add(musicShot(QStringLiteral("studio-music-missing"),
                        MusicBed{QStringLiteral("-moved-away.mp3"), -18, true}));
    sheet.add(studioShot(QStringLiteral("studio-bar-chart"), [](StudioShotState& s) {
        // Looked up by type, so the shot still finds the chart if the sample plan is reordered.
        s.studio->selectScene(s.indexOfType(QStringLiteral("bar_chart")));
    }));
    sheet.add(studioShot(QStringLiteral("studio-bar-chart-data"), [](StudioShotState& s) {
        s.studio->selectScene(s.indexOfType(QStringLiteral("bar_chart")));
        // The inspector scrolled down to the chart's points once it is laid out.
        QPointer<QScrollArea> body = s.view->inspector()->findChild<QScrollArea*>();
        // The scroll bar's maximum is known after layout, hence the wait of 300 ms, well within
        // the 700 ms settle time. With the scroll area as context, the timer is dropped if that
        // area is destroyed first.
        QTimer::singleShot(300, body, [body] {
            body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        });
    }));
    sheet.add(studioShot(QStringLiteral("studio-photo-scene"), [](StudioShotState& s) {
        // Selection comes first because scene() and updateScene() work on the selected scene.
        // copyWith() is given the image alone.
        s.studio->selectScene(0);
        s.studio->updateScene(
            s.studio->scene().copyWith({.imageUrl = writePhoto(s.f.env.dataHome())}));
    }));
    // The inspector scrolled to the photo of a scene that has one of the user's files.
    sheet.add(studioShot(QStringLiteral("studio-photo-control"), [](StudioShotState& s) {
        s.studio->selectScene(1);
        s.studio->updateScene(
            s.studio->scene().copyWith({.imageUrl = writePhoto(s.f.env.dataHome())}));
        Inspector* inspector = s.view->inspector();
        // Waits for the layout as the chart shot does; the margin of 40 leaves some of the
        // surroundings above or below the control in view.
        QTimer::singleShot(300, inspector, [inspector] {
            inspector->scrollArea()->ensureWidgetVisible(inspector->photoControl(), 0, 40);
        });
    }));
    // The inspector scrolled to the video of a scene, at the default and a short window.
    for (const QSize size : {QSize(1280, 820), QSize(1366, 700)}) {
        // The size goes into the name as well, for example studio-video-control-1280x820, so the
        // pictures of the loop do not overwrite each other.
        sheet.add(studioShot(
            QStringLiteral("studio-video-control-%1x%2").arg(size.width()).arg(size.height()),
            [](StudioShotState& s) {
                s.studio->selectScene(1);
                // Sets a path alone; no video is written there. The space in the name is part of
                // what the control has to show.
                s.studio->updateScene(s.studio->scene().copyWith(
                    {.videoUrl = s.f.env.dataHome() + QStringLiteral("/harbour at dawn.mp4")}));
                Inspector* inspector = s.view->inspector();
                QTimer::singleShot(300, inspector, [inspector] {
                    inspector->scrollArea()->ensureWidgetVisible(inspector->videoControl(), 0, 40);
                });
            },
            700ms, size));
    }
    sheet.add(studioShot(
        QStringLiteral("studio-playing"),
        [](StudioShotState& s) {
            s.studio->selectScene(1);
            // Playback runs on while the view settles, and the longer 1200 ms lets it get further
            // than the usual 700 would.
            s.studio->togglePlay();
        },
        1200ms));
    sheet.add(studioShot(QStringLiteral("studio-revising"), [](StudioShotState& s) {
        s.studio->selectScene(s.indexOfType(QStringLiteral("stat_card")));
        // The reply is held back for 60 seconds, so the picture is taken while the revision is
        // still being worked on. It must be in place before the dialog is accepted.
        s.f.server.answer("/api/chat", {.status = 200, .body = "{}", .delay = 60s});
        s.studio->revise();
        // revise() has opened the dialog by the time it returns, so it can be found among the
        // page's children. The text is filled in before accept(), which takes it as the answer.
        if (auto* dialog = s.page->findChild<RevisionDialog*>()) {
            dialog->field()->setText(QStringLiteral("make it punchier"));
            dialog->accept();
        }
    }));
    sheet.add(studioShot(QStringLiteral("studio-fetching-images"), [](StudioShotState& s) {
        // The source and its key are set before fetchImages(), which needs them to send a search.
        s.f.media.setSource(QStringLiteral("pexels"));
        s.f.media.setKey(QStringLiteral("pexels"), QStringLiteral("k"));
        // Delayed beyond the settle time, so the fetch is still under way in the picture.
        s.f.server.answer("/v1/search", {.status = 200, .body = R"({"photos": []})", .delay = 60s});
        s.studio->fetchImages();
    }));
    sheet.add(studioShot(QStringLiteral("studio-voice-card"),
                         [](StudioShotState& s) { s.studio->onRailSelect(2); }));
    sheet.add(studioShot(QStringLiteral("studio-approved"), [](StudioShotState& s) {
        // Set before approveStage(), so the agent's request finds this reply.
        s.f.server.answer("/api/chat", test::ollamaChatAnswer(QStringLiteral(
                                           "I will gather a photo for each scene next.")));
        s.studio->approveStage();
        s.studio->conversation().addAgentLine(QStringLiteral("Rendered the preview."),
                                              QStringLiteral("publish · the-world-in-numbers.mp4"));
    }));
    // The window's default and smaller sizes, the voice list loaded: every inspector field and
    // the card's texts must fit.
    for (const QSize size : {QSize(1280, 820), QSize(1366, 700), QSize(1180, 700)}) {
        // The second scene at each size, with the size in the name: studio-1366x700, for example.
        sheet.add(studioShot(
            QStringLiteral("studio-%1x%2").arg(size.width()).arg(size.height()),
            [](StudioShotState& s) { s.studio->selectScene(1); }, 700ms, size));
    }
    // A chart scene, the longest inspector, on a full HD screen; the smallest supported window;
    // and a 1920 x 1200 screen at 200 % (960 x 600 less a panel): the whole gate in each.
    for (const QSize size : {QSize(1920, 1080), QSize(1024, 640), QSize(960, 570)}) {
        // The same scene in every size, so the pictures differ by the window alone.
        sheet.add(studioShot(
            QStringLiteral("studio-chart-%1x%2").arg(size.width()).arg(size.height()),
            [](StudioShotState& s) {
                s.studio->selectScene(s.indexOfType(QStringLiteral("bar_chart")));
            },
            700ms, size));
    }
    // Focus states: the ring on a control reached by keyboard.
    const std::pair<const char*, std::function<QWidget*(StudioShotState&)>> focused[] = {
        {"headline",
         [](StudioShotState& s) -> QWidget* { return s.view->inspector()->headlineField(); }},
        {"approve",
         [](StudioShotState& s) -> QWidget* {
             return s.view->inspector()->gate()->approveButton();
         }},
        {"swatch",
         [](StudioShotState& s) -> QWidget* { return s.view->inspector()->swatches()[1]; }},
        {"play",
         [](StudioShotState& s) -> QWidget* {
             // Found by object name, so renaming that widget would leave this target null.
             return s.view->preview()->findChild<QWidget*>(QStringLiteral("playButton"));
         }},
        {"rail",
         [](StudioShotState& s) -> QWidget* {
             // The second button of the rail; value() gives null instead of reading past the end
             // when there are fewer.
             return s.view->rail()->findChildren<QAbstractButton*>().value(1);
         }},
    };
    for (const auto& [name, target] : focused) {
        // The target is copied into the lambda, since the lambda runs after this loop and its
        // array are gone.
        Shot shot = studioShot(
            QStringLiteral("studio-focus-%1").arg(QLatin1String(name)),
            [target = target](StudioShotState& s) {
                // Resolved when the view is built, so each picture gets a widget of its own
                // studio.
                QWidget* widget = target(s);
                QScrollArea* scroll = s.view->inspector()->scrollArea();
                // Delayed until the page is on screen, as a widget gets the keyboard focus when
                // its window is shown and active. The widget is the timer's context, so nothing
                // runs if it is destroyed first.
                QTimer::singleShot(200, widget, [widget, scroll] {
                    // Comes before setFocus(), because focus takes effect in the active window.
                    widget->window()->activateWindow();
                    // The tab reason makes this count as keyboard focus, which the ring depends
                    // on.
                    widget->setFocus(Qt::TabFocusReason);
                    // The play button and the rail lie outside the inspector, and
                    // ensureWidgetVisible() is meant for widgets inside the scroll area.
                    if (scroll->isAncestorOf(widget))
                        scroll->ensureWidgetVisible(widget);
                });
            },
            700ms, QSize(1280, 820));
        sheet.add(std::move(shot));
    }
    // Plans in the brief's language: inspector fields, timeline labels and preview in Japanese
    // and in Arabic.
    sheet.add(studioShot(
        QStringLiteral("studio-japanese-plan"),
        [](StudioShotState& s) { s.studio->selectScene(2); }, 700ms, QSize(1440, 900),
        test::japanesePlan()));
    // A right-to-left plan in the same window size as the Japanese one, showing its first scene.
    sheet.add(studioShot(
        QStringLiteral("studio-arabic-plan"), [](StudioShotState& s) { s.studio->selectScene(0); },
        700ms, QSize(1440, 900), test::arabicPlan()));
    // The two flags are fail, then slow: this one hangs in its first runs, the next finishes, and
    // the third fails at its clips.
    sheet.add(renderShot(QStringLiteral("render-rendering"), false, true));
    sheet.add(renderShot(QStringLiteral("render-done"), false, false));
    sheet.add(renderShot(QStringLiteral("render-failed"), true, false));
    sheet.add(renderShot(QStringLiteral("render-done-warnings"), false, false, RenderStep::warned));
    sheet.add(renderShot(QStringLiteral("render-not-kept"), false, false, RenderStep::notKept));
    // The approval gate where every runtime is offered, Exact chosen.
    sheet.add(Shot{
        .name = QStringLiteral("gate-three-runtimes"),
        .size = {300, 300},
        .build = [](std::shared_ptr<void>& holder) -> QWidget* {
            // The frame needs no other state, so the holder owns it directly; the layout and the
            // gate are its children and go with it.
            auto* frame = own(holder, new QWidget);
            // Must match the name in the style sheet's "QWidget#inspector" rule below.
            frame->setObjectName(QStringLiteral("inspector"));
            // Lets the frame paint the background its style sheet gives it.
            frame->setAttribute(Qt::WA_StyledBackground);
            // The frame's own rule is appended to the studio's sheet. arg() binds to the second
            // string alone, so a percent sign in the studio's sheet is left as it is.
            frame->setStyleSheet(studioStyleSheet(AppTheme::dark()) +
                                 QStringLiteral("QWidget#inspector { background: %1; }")
                                     .arg(AppTheme::dark().surface.name()));
            auto* layout = new QVBoxLayout(frame);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* gate = new ApprovalGate(AppTheme::dark(), frame);
            // Filled by position, so the order has to follow the fields of the gate's values. The
            // chosen runtime, "native", is also among the three offered.
            gate->setValues(
                {QStringLiteral("Approve & continue"),
                 false,
                 QStringLiteral("English (America)"),
                 {QStringLiteral("English (America)")},
                 QStringLiteral("native"),
                 {QStringLiteral("ffmpeg"), QStringLiteral("remotion"), QStringLiteral("native")},
                 false,
                 true,
                 false});
            layout->addWidget(gate);
            // The stretch takes up the spare height, so the gate stays at the top of the 300-high
            // frame at its natural size.
            layout->addStretch(1);
            return frame;
        },
    });
    // No render is started for this step, so both flags are without effect.
    sheet.add(renderShot(QStringLiteral("render-options"), false, false, RenderStep::options,
                         QStringLiteral("native")));
    // Slow, so that the cancel meets a render still running.
    sheet.add(renderShot(QStringLiteral("render-cancelled"), false, true, RenderStep::cancel));
    // Slow as well: a fast render would finish and replace the reported progress before the
    // picture is taken.
    sheet.add(renderShot(QStringLiteral("render-progress"), false, true, RenderStep::midway,
                         QStringLiteral("native")));
}

} // namespace corvena::shots
