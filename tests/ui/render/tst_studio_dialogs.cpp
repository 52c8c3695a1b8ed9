/*
 * Drives the render dialog, the revision dialog and the toasts through a real StudioViewHost, over
 * fake command line tools. Each test builds its own RenderWorld, whose fake runner answers the
 * tool runs and writes the files a render expects, so a render can go through its phases without
 * real encoding. The tests then press buttons and keys as a user does and compare captions, focus,
 * labels and the controller's phase. The outcome is steered by fields of RenderWorld: failClips
 * makes clip runs fail, keepFailure and keepDelay shape what the keeper answers. Set them before
 * the render reaches the step that reads them.
 */
#include "core/studio/studio_fixture.h"
#include "paint/app_theme.h"
#include "support/recording_desktop.h"
#include "support/wait_for.h"
#include "ui/render/render_dialog.h"
#include "ui/render/revision_dialog.h"
#include "ui/studio/studio_view_host.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <qcoro/qcorotimer.h>

using namespace corvena;
using namespace std::chrono_literals;
using Phase = RenderDialogController::Phase;

namespace {

// Captions of the visible buttons in the order the dialog gives them, as a user reads them:
// padding is trimmed and Qt's escaped "&&" becomes one "&", so "Start && retry" compares as "Start
// & retry".
QStringList captions(const RenderDialog& dialog) {
    QStringList result;
    for (QPushButton* button : dialog.visibleButtons())
        result << button->text().trimmed().replace(QStringLiteral("&&"), QStringLiteral("&"));
    return result;
}

// The studio's keeper: the video stays where the render left it, or it could not be kept.
QCoro::Task<RenderDialogController::Kept> keepOrFail(QString failure, RenderResult result,
                                                     std::chrono::milliseconds delay) {
    // With no delay the task runs to its end without suspending. The parameters are taken by value
    // so that they live on in the coroutine while it sleeps.
    if (delay.count() > 0)
        co_await QCoro::sleepFor(delay);
    // A failure comes back without a path; on success the path is the render's own, which is why
    // the tests can compare the dialog's file with done[0].path.
    if (!failure.isEmpty())
        co_return RenderDialogController::Kept{std::nullopt, failure, {}};
    co_return RenderDialogController::Kept{result.path, {}, {}};
}

// The render's tools, faked: clips fail while failClips > 0, the final file has a known size.
struct RenderWorld {
    test::StudioFixture f;
    test::RecordingDesktop desktop;
    QWidget window;
    // Declared after the window and the services it is built on, so it is destroyed before them.
    std::unique_ptr<StudioViewHost> host;
    // One entry for each call of the keeper, made before the keeper's answer is known: a render
    // that could not be kept is listed too.
    QList<RenderResult> done;
    // Counted down by one on each failing "-vf" run; at 0 such runs succeed.
    int failClips = 0;
    QString keepFailure;                    // why the keeper fails; empty: it keeps the video
    std::chrono::milliseconds keepDelay{0}; // how long the copy takes

    RenderWorld() {
        // Runs take a little time, so the checks made right after open() still find the render
        // under way.
        f.runner.runDelay = 20ms;
        f.runner.answer = [this](const test::FakeCommandRunner::Call& call) {
            // Only a synthesis writes a wave file, to the path after "-w"; a voice listing
            // ("--voices") writes nothing.
            const qsizetype wavAt = call.arguments.indexOf(QStringLiteral("-w"));
            // indexOf() gives -1 without "-w". The second bound guards a "-w" that is the last
            // argument: at index 3 of 4 arguments there is no path to read at index 4.
            if (call.program == QLatin1String("espeak-ng") && wavAt >= 0 &&
                wavAt + 1 < call.arguments.size()) {
                QFile wav(call.arguments[wavAt + 1]);
                if (wav.open(QIODevice::WriteOnly))
                    wav.write(QByteArray(4000, 'w'));
            }
            if (call.program == QLatin1String("ffprobe"))
                return CommandResult{0, QStringLiteral("2.0\n"), {}};
            // Tested before the file is written, so a failing clip leaves no output behind.
            if (call.arguments.contains(QStringLiteral("-vf")) && failClips > 0) {
                --failClips;
                return CommandResult{1, {}, QStringLiteral("ffmpeg: boom")};
            }
            // A loudness run returns here and so never reaches the code below that writes to the
            // last argument.
            if (const std::optional<CommandResult> loudness = test::loudnessAnswer(call))
                return *loudness;
            // Every run writes the file it is asked for, as renders check.
            if (call.program == QLatin1String("ffmpeg")) {
                QFile out(call.arguments.last());
                // Just the final video is large: 1536000 bytes reads as 1.5 MB whether a megabyte
                // is 1000000 bytes (1.54) or 1048576 (1.46). aRenderThatFinishes checks for that
                // text. Other outputs get 16 bytes.
                const bool video = call.arguments.last().endsWith(QStringLiteral("render.mp4")) ||
                                   call.arguments.last().endsWith(QStringLiteral(".mixed.mp4"));
                if (out.open(QIODevice::WriteOnly))
                    out.write(QByteArray(video ? 1536000 : 16, 'x'));
            }
            // The ffmpeg runs that wrote their file end here as well, so the tests count on a
            // default result passing for success.
            return CommandResult{};
        };
        // The height matters to noticesReplaceEachOther, which expects the toast below its half,
        // 400.
        window.resize(1200, 800);
        window.show();
        host = std::make_unique<StudioViewHost>(
            &window, StudioViewHost::Services{f.render, f.provider, desktop}, AppTheme::dark());
    }

    // Opens the dialog for two scenes and presses Render, so callers get it with the render
    // already started. The keeper captures this world, which must outlive the render. It reads
    // keepFailure and keepDelay when it is called, not when the dialog opens.
    RenderDialog* open(const QString& runtime = QStringLiteral("ffmpeg")) {
        host->openRenderDialog(
            {QStringLiteral("My Video"), runtime,
             Json::parse(R"([{"title": "A", "type": "text_card", "headline": "One", "subtitle": "",
                              "seconds": 2, "accent": "22d3ee"},
                             {"title": "B", "type": "text_card", "headline": "Two", "subtitle": "",
                              "seconds": 3, "accent": "a78bfa"}])"),
             QString(), [this](RenderResult result, std::function<void(int)>) {
                 // Recorded before the result is moved into the keeper's task.
                 done << result;
                 return keepOrFail(keepFailure, std::move(result), keepDelay);
             }});
        // The dialog opens on its options; Render starts the render.
        RenderDialog* dialog = host->renderDialog();
        if (dialog && dialog->button(QStringLiteral("Render")))
            QTest::mouseClick(dialog->button(QStringLiteral("Render")), Qt::LeftButton);
        return dialog;
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in "_data" supplies the rows for the
// slot it is named after.
class TestStudioDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRenderThatFinishes() {
        RenderWorld w;
        // A QPointer turns null when the dialog is destroyed; the waits for !dialog in these tests
        // rest on that.
        QPointer<RenderDialog> dialog = w.open();
        QVERIFY(dialog && dialog->isVisible() && dialog->isModal());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Rendering"));
        QCOMPARE(dialog->runtimeLabel()->text(), QStringLiteral("ffmpeg · 1080p"));
        QCOMPARE(dialog->bodyLabel()->text(),
                 QStringLiteral("Compositing 2 scenes with ffmpeg + narration…"));
        QCOMPARE(captions(*dialog), QStringList{"Cancel"});
        // Each phase hands the keyboard to its own button, never to one just hidden.
        QCOMPARE(dialog->focusWidget(), dialog->button(QStringLiteral("Cancel")));
        QVERIFY(w.window.findChildren<QWidget*>().size() > 1); // the dimming layer
        // Endless until the render says how far it is, then step i of n with its line.
        QTRY_VERIFY(dialog->progressBar()->maximum() > 0 ||
                    dialog->controller().phase() != Phase::rendering);
        // The wait above also ends when the render has already left this phase, and then there is
        // no progress line to check.
        if (dialog->controller().phase() == Phase::rendering)
            QVERIFY(!dialog->progressLabel()->text().isEmpty());

        // The QTRY macros run the event loop while they wait, which lets the render's timers and
        // tasks move on.
        QTRY_COMPARE(dialog->controller().phase(), Phase::done);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Render complete"));
        QCOMPARE(captions(*dialog), (QStringList{"Reveal", "Save a copy", "Play", "Done"}));
        QCOMPARE(dialog->focusWidget(), dialog->button(QStringLiteral("Done")));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("outputName"))->text(),
                 QStringLiteral("render.mp4"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("outputDetails"))->text(),
                 dialog->controller().outputDetails());
        QVERIFY(dialog->controller().outputDetails().endsWith(QStringLiteral(" s · 1.5 MB")));
        QCOMPARE(w.done.size(), 1);

        QTest::mouseClick(dialog->button(QStringLiteral("Reveal")), Qt::LeftButton);
        QTest::mouseClick(dialog->button(QStringLiteral("Play")), Qt::LeftButton);
        // The keeper returned the path it was given, so both buttons must act on that same file.
        QCOMPARE(w.desktop.revealed, QStringList{w.done[0].path});
        QCOMPARE(w.desktop.opened, QStringList{w.done[0].path});
        QTest::mouseClick(dialog->button(QStringLiteral("Done")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // Closing the dialog must not hand the video to the keeper a second time.
        QCOMPARE(w.done.size(), 1);
    }

    // A render not kept never shows as complete; warnings any step adds are listed in the
    // dialog itself, not behind it.
    void aRenderNotKeptWithItsWarnings() {
        RenderWorld w;
        w.keepFailure = QStringLiteral("No space left on device");
        QPointer<RenderDialog> dialog = w.open();
        // Added while the render runs and expected to last into the notKept phase. The label shows
        // it as a list entry: a bullet in front and "scene" turned into "Scene".
        dialog->controller().addWarning(QStringLiteral("scene 2: the photo /gone.jpg could not "
                                                       "be used: there is no such file"));
        QTRY_COMPARE(dialog->controller().phase(), Phase::notKept);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Render not kept"));
        QCOMPARE(dialog->bodyLabel()->text(),
                 QStringLiteral("The video was made but could not be kept: No space left on "
                                "device"));
        QVERIFY(dialog->bodyLabel()->isVisible());
        QCOMPARE(captions(*dialog), (QStringList{"Save a copy…", "Close"}));
        QCOMPARE(dialog->focusWidget(), dialog->button(QStringLiteral("Save a copy…")));
        QVERIFY(dialog->warningsLabel()->isVisible());
        QCOMPARE(dialog->warningsLabel()->text(),
                 QStringLiteral("• Scene 2: the photo /gone.jpg could not be used: there is no "
                                "such file"));
        QTest::mouseClick(dialog->button(QStringLiteral("Close")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
    }

    // Escape while the video is copied into the project waits for the copy, so the kept
    // render gets its captions.
    void escapeWhileKeepingWaitsForTheCopy() {
        RenderWorld w;
        // Long enough for the polling wait below to catch the keeping phase before it turns into
        // done.
        w.keepDelay = 300ms;
        QPointer<RenderDialog> dialog = w.open();
        QTRY_COMPARE(dialog->controller().phase(), Phase::keeping);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Checked straight after the key press, without running the event loop in between, so the
        // copy is still under way.
        QVERIFY(dialog->isVisible());
        QTRY_COMPARE(dialog->controller().phase(), Phase::done);
        // Once the video is kept, the same kind of dismissal does close the dialog.
        dialog->reject();
        QTRY_VERIFY(!dialog);
    }

    void aRenderThatFails() {
        RenderWorld w;
        // More failures than a two-scene plan should use up, so no retry of a clip gets through.
        w.failClips = 100;
        QPointer<RenderDialog> dialog = w.open(QStringLiteral("remotion"));
        QCOMPARE(dialog->bodyLabel()->text(),
                 QStringLiteral("Rendering 2 cinematic scenes (motion graphics + narration)…"));
        QTRY_COMPARE(dialog->controller().phase(), Phase::error);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Render failed"));
        QCOMPARE(dialog->runtimeLabel()->text(), QStringLiteral("remotion · 1080p"));
        QCOMPARE(dialog->bodyLabel()->text(),
                 QStringLiteral("The media provider is not running.\nClick \"Start & retry\" to "
                                "launch it automatically."));
        QVERIFY(dialog->failureLabel()->isVisible());
        // The text comes from the error output of the fake ffmpeg run.
        QVERIFY(dialog->failureLabel()->text().contains(QStringLiteral("boom")));
        QCOMPARE(captions(*dialog), (QStringList{"Close", "Start & retry"}));

        // Set after the render has failed, so it slows the retry's probe and not the render.
        // Without it the starting state could pass before the checks below see it.
        w.f.runner.existsDelay = 150ms; // the probe takes a moment
        // The pointer is kept because the caption changes to "Starting…", and a lookup by "Start &
        // retry" would then no longer match.
        auto* retry = qobject_cast<BusyButton*>(dialog->button(QStringLiteral("Start & retry")));
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(retry->text().trimmed(), QStringLiteral("Starting…"));
        QVERIFY(retry->busy());
        QTest::mouseClick(retry, Qt::LeftButton); // busy, it takes no second press
        QCOMPARE(retry->text().trimmed(), QStringLiteral("Starting…"));
        QTRY_VERIFY(!dialog->controller().starting());
        QCOMPARE(
            retry->text(),
            QStringLiteral("Start && retry")); // "&&" shows one "&" // still down: the error stays
        QVERIFY(retry->isEnabled());
        QCOMPARE(dialog->controller().phase(), Phase::error);
        QTest::mouseClick(dialog->button(QStringLiteral("Close")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // A render that fails at its clips never gets to the keeper.
        QVERIFY(w.done.isEmpty());
    }

    void cancelDropsTheRender() {
        RenderWorld w;
        QPointer<RenderDialog> dialog = w.open();
        // Counted while the dialog and the dimming layer exist. The search is recursive, so the
        // count must drop once both are gone.
        const int children = int(w.window.findChildren<QWidget*>().size());
        // Cancel stops the render; the dialog says so until it is closed.
        QTest::mouseClick(dialog->button(QStringLiteral("Cancel")), Qt::LeftButton);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Render cancelled"));
        QCOMPARE(captions(*dialog), (QStringList{"Close", "Render again"}));
        QCOMPARE(dialog->focusWidget(), dialog->button(QStringLiteral("Render again")));
        // Time for about fifteen runs of 20 ms: a render that went on after the cancel would get a
        // chance to reach the keeper and fill done.
        QTest::qWait(300);
        QVERIFY(w.done.isEmpty());
        QTest::mouseClick(dialog->button(QStringLiteral("Close")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QVERIFY(w.window.findChildren<QWidget*>().size() < children); // no dimming left
    }

    void theRevisionDialog_data() {
        QTest::addColumn<bool>("enter");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("answer");
        // The Cancel row's answer is not compared, since a cancelled dialog yields no value. Its
        // enter flag has no effect either, because cancel is tested first.
        QTest::newRow("Enter") << true << false << "make it punchier";
        QTest::newRow("Revise") << false << false << "make it punchier";
        QTest::newRow("Cancel") << false << true << "";
    }
    void theRevisionDialog() {
        QFETCH(bool, enter);
        QFETCH(bool, cancel);
        QFETCH(QString, answer);
        RenderWorld w;
        // The dialog is up as soon as this returns; the task itself finishes when the dialog is
        // answered.
        auto asked = w.host->askRevision();
        auto* dialog = w.window.findChild<RevisionDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Revise with agent"));
        QCOMPARE(dialog->field()->placeholderText(),
                 QStringLiteral("e.g. make it punchier, mention the year"));
        // Typed in the Cancel row too, so that row shows typed text is dropped.
        QTest::keyClicks(dialog->field(), QStringLiteral("make it punchier"));
        if (cancel)
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else if (enter)
            QTest::keyClick(dialog->field(), Qt::Key_Return);
        else
            QTest::mouseClick(dialog->reviseButton(), Qt::LeftButton);
        // Runs until the task completes. An empty optional means the user cancelled.
        const std::optional<QString> result = test::waitFor(std::move(asked));
        QCOMPARE(result.has_value(), !cancel);
        if (result)
            QCOMPARE(*result, answer);
    }

    void noticesReplaceEachOther() {
        RenderWorld w;
        w.host->toast(QStringLiteral("scene_plan approved → entering assets…"));
        w.host->toast(QStringLiteral("Added images to 3 scenes"));
        int shown = 0;
        // A replaced toast may still exist as a hidden child, so visible ones are counted.
        // Checking the text of each visible toast catches the first notice if it stays up.
        for (Toast* toast : w.window.findChildren<Toast*>()) {
            if (toast->isVisible()) {
                ++shown;
                QCOMPARE(toast->text(), QStringLiteral("Added images to 3 scenes"));
                QCOMPARE(toast->width(), 420);
                QVERIFY(toast->geometry().bottom() > w.window.height() / 2); // at the bottom
            }
        }
        // Also fails when no toast is visible, a case in which the loop above checks nothing.
        QCOMPARE(shown, 1);
    }
};

// Supplies main() with an application object and runs the class. The moc include after it is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestStudioDialogs)
#include "tst_studio_dialogs.moc"
