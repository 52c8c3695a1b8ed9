/*
 * Lists voices and synthesizes speech over HTTP, keeping the name-to-id pairs of the last good
 * listing in m_voiceIds. Synthesis needs an id, so it fetches the listing itself when none is
 * known, then posts the text, unpacks audio and word times from the JSON answer, writes the audio
 * to disk and measures it. Both coroutines can outlive the object during a wait, so they take a
 * lifetime watch first and test it before touching members again.
 */
#include "eleven_labs_voice_source.h"

#include "eleven_labs_answers.h"
#include "json/json_fields.h"
#include "platform/build_settings.h"
#include "platform/command_runner.h"
#include "platform/errors.h"

#include <QFile>
#include <QUrl>

namespace corvena {

namespace {

QString goneMessage() {
    return QStringLiteral("the voice source was closed");
}

} // namespace

QString ElevenLabsVoiceSource::baseUrlFromEnvironment(const QProcessEnvironment& environment) {
    return serviceBaseUrl(environment, "CORVENA_ELEVENLABS_URL", defaultBaseUrl);
}

ElevenLabsVoiceSource::ElevenLabsVoiceSource(QString baseUrl,
                                             std::chrono::milliseconds listDeadline,
                                             std::chrono::milliseconds speechDeadline)
    : m_baseUrl(std::move(baseUrl))
    , m_listDeadline(listDeadline)
    , m_speechDeadline(speechDeadline) {}

QString ElevenLabsVoiceSource::keyHint() const {
    return QStringLiteral("Free key at ") + QString::fromLatin1(keyPage);
}

// Without a key, or on a status other than 200, the result is an empty list and m_voiceIds stays
// as it was. A malformed 200 body throws out of readVoiceListing before the assignment, which also
// leaves the known pairs alone.
QCoro::Task<QStringList> ElevenLabsVoiceSource::voices(CommandRunner&, QString key) {
    if (key.isEmpty())
        co_return QStringList();
    HttpRequest request{"GET",
                        QUrl(m_baseUrl + QStringLiteral("/v1/voices")),
                        {{"xi-api-key", key.toUtf8()}},
                        {},
                        /*credentials=*/true};
    // Taken before the wait: afterwards the object may be gone, and only this local can tell
    // whether m_voiceIds may still be written.
    const Lifetime::Watch alive = m_lifetime.watch();
    const HttpResponse response = co_await m_client.send(std::move(request), m_listDeadline);
    if (!alive.alive())
        throw VoiceException(goneMessage());
    if (response.status != 200)
        co_return QStringList();
    QList<std::pair<QString, QString>> ids = readVoiceListing(response.body);
    QStringList names;
    for (const auto& [name, id] : ids)
        names << name;
    // Replaced only after a good answer, so a failed listing keeps the known voices.
    m_voiceIds = std::move(ids);
    co_return names;
}

QCoro::Task<std::optional<VoiceClip>>
ElevenLabsVoiceSource::synthesize(CommandRunner& runner, QString text, QString basePath,
                                  std::optional<QString> voice, QString key) {
    // Blank text is not an error: there is nothing to say, so no clip, no request and no key
    // check.
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    if (key.isEmpty())
        throw VoiceException(QStringLiteral("ElevenLabs needs an API key"));
    const Lifetime::Watch alive = m_lifetime.watch();
    // A refused listing returns normally with m_voiceIds still empty, and the voiceId check
    // further down turns that into an exception.
    if (m_voiceIds.isEmpty()) {
        co_await voices(runner, key);
        if (!alive.alive())
            throw VoiceException(goneMessage());
    }

    const QString name = voice && !voice->isEmpty() ? *voice : QStringLiteral("Rachel");
    QString voiceId;
    // The match is exact, including case, and the first of several equal names wins.
    for (const auto& [knownName, knownId] : m_voiceIds) {
        if (knownName == name) {
            voiceId = knownId;
            break;
        }
    }
    // An unknown name falls back to the first voice the service listed, so speech fails here only
    // when no voice is known at all.
    if (voiceId.isEmpty() && !m_voiceIds.isEmpty())
        voiceId = m_voiceIds.first().second;
    if (voiceId.isEmpty())
        throw VoiceException(QStringLiteral("No ElevenLabs voices available for this key"));

    Json payload = Json::object();
    payload["text"] = json::toStd(text);
    payload["model_id"] = "eleven_multilingual_v2";
    // The id is the service's, but it still goes into the path encoded.
    HttpRequest request{"POST",
                        QUrl(m_baseUrl + QStringLiteral("/v1/text-to-speech/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(voiceId)) +
                             QStringLiteral("/with-timestamps")),
                        {{"xi-api-key", key.toUtf8()},
                         {"Content-Type", "application/json"},
                         {"Accept", "application/json"}},
                        QByteArray::fromStdString(payload.dump()),
                        /*credentials=*/true};
    // A scene's narration is a few hundred kilobytes of MP3, a third more as base64.
    request.maxBodyBytes = 70 * 1024 * 1024;
    // From here on the code uses only locals and parameters, so no second lifetime test follows. A
    // member read added below would need one.
    const HttpResponse response = co_await m_client.send(std::move(request), m_speechDeadline);
    if (response.status != 200)
        throw VoiceException(QStringLiteral("ElevenLabs returned HTTP %1").arg(response.status));
    TimedSpeech speech;
    try {
        // Rethrown as VoiceException so that a bad body reaches the caller as the same kind of
        // failure as a bad status.
        speech = readTimedSpeech(response.body);
    } catch (const DecodeError& error) {
        throw VoiceException(QStringLiteral("ElevenLabs returned no audio: ") + error.message());
    }

    const QString path = basePath + QStringLiteral(".mp3");
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at flush(); the size comparison alone
    // would miss it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(speech.audio) != speech.audio.size() || !file.flush())
        throw VoiceException(QStringLiteral("cannot write %1").arg(path));
    file.close();

    VoiceClip clip;
    clip.path = path;
    clip.voice = name;
    clip.bytes = speech.audio.size();
    clip.words = std::move(speech.words);
    // Measured from the written file, which is why the file is closed first.
    clip.seconds = co_await mediaDurationSeconds(runner, path);
    // A 200 whose body is no audio (an error page, JSON) is a failed synthesis too.
    if (clip.seconds <= 0) {
        QFile::remove(path);
        throw VoiceException(QStringLiteral("ElevenLabs returned no audio"));
    }
    co_return clip;
}

} // namespace corvena
