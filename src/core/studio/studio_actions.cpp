// The studio's actions that reach outside: narration, images, the render hand-off and export.
#include "agent/conversation_controller.h"
#include "captions/caption_writer.h"
#include "images/media_settings.h"
#include "language/text_language.h"
#include "models/pipeline_stage.h"
#include "models/readable_units.h"
#include "platform/file_copy.h"
#include "render/render_request.h"
#include "render/safe_name.h"
#include "studio.h"
#include "tools/provider_manager.h"
#include "voice/tts_client.h"
#include "voice_choice_notices.h"

#include <QDir>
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

QCoro::Task<void> Studio::fetchImages() {
    if (m_fetchingImages)
        co_return;
    QPointer<Studio> alive(this);
    MediaSettings& media = m_inputs.media;
    StudioHost& host = m_inputs.host;
    media.load();
    if (!media.isActive()) {
        host.toast(QStringLiteral("Pick an image source in Settings first."));
        co_return;
    }
    m_fetchingImages = true;
    Q_EMIT changed();

    int found = 0;
    for (int i = 0; alive && !m_disposed && i < scenes().size(); ++i) {
        const Scene searched = scenes()[i];
        const QString phrase = !searched.imageQuery.isEmpty() ? searched.imageQuery
                               : !searched.headline.isEmpty() ? searched.headline
                                                              : searched.title;
        const std::optional<SceneImage> image = co_await media.resolve(phrase);
        if (!alive || m_disposed || !image)
            continue;
        // Written into the scene searched (by id), keeping whatever else changed meanwhile.
        const int index = m_history.indexOf(searched.id);
        if (index < 0)
            continue;
        m_history.amendAt(index,
                          scenes()[index].copyWith({.imageQuery = phrase, .imageUrl = image->url}));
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

void Studio::openRender() {
    QPointer<Studio> alive(this);
    // The project's music rides with the render's choices; the dialog does not change it.
    RenderDialogController::Choices asked = m_renderChoices;
    if (m_music && m_music->enabled)
        asked.music = m_music;
    m_inputs.host.openRenderDialog(
        StudioHost::RenderDialogRequest{m_inputs.projectName, m_runtime, renderPayload(), m_voice,
                                        [alive](const RenderResult& result) {
                                            if (alive && !alive->m_disposed)
                                                return alive->onRenderDone(result);
                                            return result.path;
                                        },
                                        asked,
                                        [alive](const RenderDialogController::Choices& choices) {
                                            // The preview shows the chosen shape; the project keeps
                                            // it.
                                            if (!alive || alive->m_disposed)
                                                return;
                                            alive->m_renderChoices = choices;
                                            alive->m_renderChoices.music.reset();
                                            Q_EMIT alive->changed();
                                            alive->save();
                                        }});
}

QString Studio::onRenderDone(const RenderResult& result) {
    // What the render left out (music that could not be read, …) is said at once.
    for (const QString& warning : result.warnings)
        m_inputs.host.toast(warning);
    // The shared render folder is overwritten by the next render of any project: keep this
    // project's own copy and point the project at it. Without a copy the project keeps what it
    // pointed at before (the dialog still shows this render, from the render folder).
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    const QString own = m_inputs.rendersDir + QLatin1Char('/') +
                        QString(m_inputs.projectId).replace(unsafe, QStringLiteral("_")) +
                        QStringLiteral(".mp4");
    QString why;
    if (m_inputs.rendersDir.isEmpty() || !QDir().mkpath(m_inputs.rendersDir))
        why = QStringLiteral("the folder %1 could not be made").arg(m_inputs.rendersDir);
    else if (!copyReplacing(result.path, own, &why) && why.isEmpty())
        why = QStringLiteral("the copy failed");
    if (!why.isEmpty()) {
        m_inputs.host.toast(QStringLiteral("Could not keep the render with the project: ") + why);
        return result.path;
    }
    m_renderPath = own;
    m_renderSeconds = result.seconds;
    m_renderBytes = result.bytes;
    if (atCompose())
        m_stage = 6;
    Q_EMIT changed();
    saveNow();
    return own;
}

void Studio::exportFinal() {
    StudioHost& host = m_inputs.host;
    if (!m_renderPath || m_renderPath->isEmpty()) {
        host.toast(QStringLiteral("Render the video first (compose stage)."));
        return;
    }
    const QString name = safeName(m_inputs.projectName);
    const std::optional<QString> target = host.saveFile(name);
    if (!target)
        return;
    // Copying a file onto itself would only risk it.
    const bool same =
        QFileInfo(*target).absoluteFilePath() == QFileInfo(*m_renderPath).absoluteFilePath();
    bool copied = !same && copyReplacing(*m_renderPath, *target);
    // The kept render's caption files go along, under the export's name.
    for (const QString& captions : RenderDialogController::captionFilesBeside(*m_renderPath)) {
        const QString format = QFileInfo(captions).suffix();
        if (copied)
            copied = copyReplacing(captions, CaptionWriter::pathBeside(*target, format));
    }
    if (!copied) {
        host.toast(QStringLiteral("Could not export the file."));
        return;
    }
    host.toast(QStringLiteral("Published — exported to ") + *target);
    m_conversation->addAgentLine(QStringLiteral("Published the final video."),
                                 QStringLiteral("publish · ") + name);
}

} // namespace corvena
