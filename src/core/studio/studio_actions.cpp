// The studio's actions that reach outside: narration, images, the render hand-off and export.
#include "agent/conversation_controller.h"
#include "captions/caption_writer.h"
#include "images/media_settings.h"
#include "language/text_language.h"
#include "models/pipeline_stage.h"
#include "models/readable_units.h"
#include "models/studio_project.h"
#include "platform/background_copy.h"
#include "platform/clock.h"
#include "platform/file_copy.h"
#include "render/render_request.h"
#include "render/safe_name.h"
#include "studio.h"
#include "tools/provider_manager.h"
#include "voice/tts_client.h"
#include "voice_choice_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

namespace corvena {

QCoro::Task<void> Studio::generateNarration() {
    if (m_narrating)
        co_return;
    QPointer<Studio> alive(this);
    m_narrating = true;
    Q_EMIT changed();

    const Scene& current = scene();
    QStringList parts;
    for (const QString& part : {current.headline, current.subtitle}) {
        if (!part.isEmpty())
            parts << part;
    }
    QString text = TextLanguage::joinSentences(parts);
    if (text.isEmpty())
        text = current.title;

    TtsClient& tts = m_inputs.tts;
    ProviderManager& provider = m_inputs.provider;
    StudioHost& host = m_inputs.host;
    bool failed = false;
    // A scene in another language than the chosen voice's is told about once, in place of this
    // narration's own notice, which would otherwise replace it at once.
    m_voiceNotices->hold();
    try {
        const TtsClip clip = co_await tts.synthesize(text, m_voice);
        const bool played = tts.play(clip.path);
        if (!alive || m_disposed)
            co_return;
        const std::optional<QString> voiceNotice = m_voiceNotices->release();
        // Without a player the narration is ready but silent: the notice says what to install.
        host.toast(!played       ? tts.playerMissing()
                   : voiceNotice ? *voiceNotice
                                 : QStringLiteral("Narration ready · %1 · %2 · %3")
                                       .arg(clip.voice, readableSeconds(clip.seconds),
                                            readableBytes(clip.bytes)));
    } catch (...) {
        failed = true;
    }
    if (alive && !m_disposed)
        m_voiceNotices->release();
    if (!alive || m_disposed)
        co_return;
    if (failed) {
        host.toast(QStringLiteral("Voice provider offline — starting it…"));
        co_await provider.probe();
        if (!alive || m_disposed)
            co_return;
    }
    m_narrating = false;
    Q_EMIT changed();
}

bool Studio::imageSourceReady() {
    m_inputs.media.load();
    if (m_inputs.media.isActive())
        return true;
    m_inputs.host.toast(QStringLiteral("Pick an image source in Settings first."));
    return false;
}

QCoro::Task<void> Studio::fetchImages() {
    if (m_fetchingImages)
        co_return;
    QPointer<Studio> alive(this);
    StudioHost& host = m_inputs.host;
    if (!imageSourceReady())
        co_return;
    m_fetchingImages = true;
    Q_EMIT changed();

    int found = 0;
    for (int i = 0; alive && !m_disposed && i < scenes().size(); ++i) {
        const std::optional<Find> find = co_await findPhoto(scenes()[i]);
        if (!alive || m_disposed || !find)
            continue;
        m_history.amendAt(find->index, find->scene);
        ++found;
        Q_EMIT changed();
    }
    if (!alive || m_disposed)
        co_return;
    save();
    host.toast(
        found == 0
            ? QStringLiteral("No images found — check the source/key in Settings.")
            : QStringLiteral("Added images to %1 scene%2").arg(found).arg(found == 1 ? "" : "s"));
    m_fetchingImages = false;
    Q_EMIT changed();
}

Json Studio::renderPayload() const {
    return renderRequest(scenes());
}

namespace {

// For a render whose studio has gone: the render folder still holds the video.
QCoro::Task<RenderDialogController::Kept> notKept(QString why) {
    co_return RenderDialogController::Kept{std::nullopt, why, {}};
}

// "2027-01-02T09:33:48.120" and "9:16" as "20270102-093348-120-9x16".
QString keptName(const QString& madeAt, const QString& format) {
    QString stamp = madeAt;
    stamp.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
    stamp.replace(QLatin1Char('T'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    return stamp + QLatin1Char('-') + QString(format).replace(QLatin1Char(':'), QLatin1Char('x')) +
           QStringLiteral(".mp4");
}

// Only the studio's own copies, under its renders folder: a project from an older version may
// list a render elsewhere (the shared render folder, a file the user keeps), and that stays.
void removeKeptFiles(const KeptRender& render, const QString& rendersDir) {
    const QString own = QFileInfo(rendersDir).absoluteFilePath() + QLatin1Char('/');
    if (rendersDir.isEmpty() || !QFileInfo(render.path).absoluteFilePath().startsWith(own))
        return;
    for (const QString& captions : RenderDialogController::captionFilesBeside(render.path))
        QFile::remove(captions);
    QFile::remove(render.path);
}

} // namespace

void Studio::openRender() {
    QPointer<Studio> alive(this);
    // The project's music rides with the render's choices; the dialog does not change it.
    RenderDialogController::Choices asked = m_renderChoices;
    if (m_music && m_music->enabled)
        asked.music = m_music;
    m_inputs.host.openRenderDialog(StudioHost::RenderDialogRequest{
        m_inputs.projectName, m_runtime, renderPayload(), m_voice,
        [alive](RenderResult result, std::function<void(int)> progress) {
            if (alive && !alive->m_disposed)
                return alive->keepRender(std::move(result), std::move(progress));
            return notKept(QStringLiteral("the studio was closed"));
        },
        asked,
        [alive](const RenderDialogController::Choices& choices) {
            // The preview shows the chosen shape; the project keeps it.
            if (!alive || alive->m_disposed)
                return;
            alive->m_renderChoices = choices;
            alive->m_renderChoices.music.reset();
            Q_EMIT alive->changed();
            alive->save();
        }});
}

QCoro::Task<RenderDialogController::Kept> Studio::keepRender(RenderResult result,
                                                             std::function<void(int)> progress) {
    QPointer<Studio> alive(this);
    // The shared render folder is overwritten by the next render of any project: each render
    // gets the project's own copy, named by its time and shape.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    const QString folder = m_inputs.rendersDir + QLatin1Char('/') +
                           QString(m_inputs.projectId).replace(unsafe, QStringLiteral("_"));
    KeptRender kept;
    kept.format = format();
    using Captions = RenderDialogController::Captions;
    kept.captions = m_renderChoices.captions == Captions::none     ? QStringLiteral("none")
                    : m_renderChoices.captions == Captions::burned ? QStringLiteral("burned")
                    : m_renderChoices.captions == Captions::words  ? QStringLiteral("words")
                                                                   : QStringLiteral("files");
    kept.runtime = m_runtime;
    kept.seconds = result.seconds;
    kept.bytes = result.bytes;
    kept.madeAt = m_inputs.clock.localIsoNow();
    kept.path = folder + QLatin1Char('/') + keptName(kept.madeAt, kept.format);
    if (m_inputs.rendersDir.isEmpty() || !QDir().mkpath(folder))
        co_return RenderDialogController::Kept{
            std::nullopt, QStringLiteral("the folder %1 could not be made").arg(folder), {}};
    auto copying = copyInBackground(result.path, kept.path, std::move(progress));
    const std::optional<QString> failed = co_await std::move(copying);
    if (failed)
        co_return RenderDialogController::Kept{std::nullopt, *failed, {}};
    if (!alive || m_disposed) {
        // Nobody is left to list it: the copy would only take room.
        QFile::remove(kept.path);
        co_return RenderDialogController::Kept{
            std::nullopt, QStringLiteral("the studio was closed"), {}};
    }
    m_renders.prepend(kept);
    QString notice;
    while (m_renders.size() > StudioProject::maxRenders) {
        const KeptRender oldest = m_renders.takeLast();
        removeKeptFiles(oldest, m_inputs.rendersDir);
        notice = QStringLiteral("The oldest render (%1, %2) was removed: a project keeps %3.")
                     .arg(oldest.madeAt.left(16).replace(QLatin1Char('T'), QLatin1Char(' ')),
                          oldest.format)
                     .arg(StudioProject::maxRenders);
    }
    if (atCompose())
        m_stage = 6;
    Q_EMIT changed();
    saveNow();
    co_return RenderDialogController::Kept{kept.path, {}, notice};
}

void Studio::removeRender(int index) {
    if (index < 0 || index >= m_renders.size())
        return;
    removeKeptFiles(m_renders.takeAt(index), m_inputs.rendersDir);
    Q_EMIT changed();
    saveNow();
}

void Studio::rename(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == m_inputs.projectName)
        return;
    m_inputs.projectName = trimmed;
    Q_EMIT changed();
    saveNow();
}

QCoro::Task<void> Studio::exportFinal() {
    co_await exportRender(0);
}

QCoro::Task<void> Studio::exportRender(int index) {
    StudioHost& host = m_inputs.host;
    if (m_renders.isEmpty()) {
        host.toast(QStringLiteral("Render the video first (compose stage)."));
        co_return;
    }
    if (index < 0 || index >= m_renders.size())
        co_return;
    const QString name = safeName(m_inputs.projectName);
    const std::optional<QString> target = host.saveFile(name);
    if (!target)
        co_return;
    QPointer<Studio> alive(this);
    const QString newest = m_renders[index].path;
    // Copying a file onto itself would only risk it.
    const bool same = QFileInfo(*target).absoluteFilePath() == QFileInfo(newest).absoluteFilePath();
    bool copied = false;
    if (!same) {
        // Each task is a named local first: GCC 12 mishandles temporaries inside co_await.
        auto copying = copyInBackground(newest, *target, {});
        copied = !(co_await std::move(copying));
    }
    // The kept render's caption files go along, under the export's name.
    const QStringList captionFiles = RenderDialogController::captionFilesBeside(newest);
    for (const QString& captions : captionFiles) {
        const QString format = QFileInfo(captions).suffix();
        if (copied) {
            auto copyingCaptions =
                copyInBackground(captions, CaptionWriter::pathBeside(*target, format), {});
            copied = !(co_await std::move(copyingCaptions));
        }
    }
    if (!alive || m_disposed)
        co_return;
    if (!copied) {
        host.toast(QStringLiteral("Could not export the file."));
        co_return;
    }
    host.toast(QStringLiteral("Published — exported to ") + *target);
    m_conversation->addAgentLine(QStringLiteral("Published the final video."),
                                 QStringLiteral("publish · ") + name);
}

} // namespace corvena
