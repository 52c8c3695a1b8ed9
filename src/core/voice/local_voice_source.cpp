/*
 * Speaks through a voice server at a configurable address, with an optional key. Listing tries two
 * endpoints in turn and remembers the names found; synthesis uses the caller's voice name or else
 * the first remembered one, posts the text, stores the returned WAV and measures it. Both requests
 * are built by one helper, so address and authorization are handled alike. A lifetime watch guards
 * members after a wait.
 */
#include "local_voice_source.h"

#include "json/json_fields.h"
#include "local_voice_answers.h"
#include "platform/command_runner.h"
#include "platform/errors.h"

#include <QFile>
#include <QUrl>

namespace corvena {

LocalVoiceSource::LocalVoiceSource(std::chrono::milliseconds listDeadline,
                                   std::chrono::milliseconds speechDeadline)
    : m_listDeadline(listDeadline)
    , m_speechDeadline(speechDeadline) {}

// The host test also rejects an address typed without a scheme: "localhost:8880" parses as scheme
// "localhost" with no host.
std::optional<QUrl> LocalVoiceSource::parseAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    return url;
}

QString LocalVoiceSource::address() const {
    QString address = m_address.trimmed();
    if (address.isEmpty())
        address = QString::fromLatin1(defaultAddress);
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

HttpRequest LocalVoiceSource::request(const char* method, const QString& path,
                                      const QString& key) const {
    // Without a key the request carries no Authorization header and is not marked as holding
    // credentials.
    HttpRequest request{method, QUrl(address() + path), {}, {}, /*credentials=*/!key.isEmpty()};
    if (!key.isEmpty())
        request.headers.append(
            std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + key.toUtf8()));
    return request;
}

QCoro::Task<QStringList> LocalVoiceSource::voices(CommandRunner&, QString key) {
    const Lifetime::Watch alive = m_lifetime.watch();
    QStringList names;
    // A status other than 200, an unreadable body or an empty list moves on to the next path; the
    // first path that yields names ends the search.
    for (const char* path : {"/v1/audio/voices", "/v1/models"}) {
        const HttpResponse response =
            co_await m_client.send(request("GET", QString::fromLatin1(path), key), m_listDeadline);
        // Tested on each pass, because the next one uses m_client and the address again.
        if (!alive.alive())
            throw VoiceException(QStringLiteral("the voice source was closed"));
        if (response.status != 200)
            continue;
        try {
            names = readLocalVoices(response.body);
        } catch (const DecodeError&) {
            continue; // not this server's listing
        }
        if (!names.isEmpty())
            break;
    }
    // Replaced only after a good answer, so a failed listing keeps the known voices.
    if (!names.isEmpty())
        m_voices = names;
    // Empty when neither path gave names, even if m_voices still holds an earlier listing.
    co_return names;
}

QCoro::Task<std::optional<VoiceClip>> LocalVoiceSource::synthesize(CommandRunner& runner,
                                                                   QString text, QString basePath,
                                                                   std::optional<QString> voice,
                                                                   QString key) {
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    const Lifetime::Watch alive = m_lifetime.watch();
    QString name = voice.value_or(QString()).trimmed();
    if (name.isEmpty()) {
        // Only a call without a voice name needs a listing. A given name is sent unchecked, so a
        // server that lists nothing can still speak.
        if (m_voices.isEmpty())
            co_await voices(runner, key);
        if (!alive.alive())
            throw VoiceException(QStringLiteral("the voice source was closed"));
        // value(0) gives an empty string for an empty list, which the next check reports.
        name = m_voices.value(0);
    }
    if (name.isEmpty())
        throw VoiceException(
            QStringLiteral("the local voice server at %1 lists no voices: type a voice name")
                .arg(address()));

    Json payload = Json::object();
    payload["model"] = model;
    payload["input"] = json::toStd(text);
    payload["voice"] = json::toStd(name);
    payload["response_format"] = "wav";
    payload["speed"] = 1.0;
    HttpRequest speech = request("POST", QStringLiteral("/v1/audio/speech"), key);
    speech.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    speech.headers.append(std::pair<QByteArray, QByteArray>("Accept", "audio/wav"));
    speech.body = QByteArray::fromStdString(payload.dump());
    // A sentence of 24 kHz 16-bit speech is a few hundred kilobytes.
    speech.maxBodyBytes = 100 * 1024 * 1024;
    // Past this wait only locals and parameters are used, so the watch is not tested again; code
    // that reads a member here would have to test it.
    const HttpResponse response = co_await m_client.send(std::move(speech), m_speechDeadline);
    if (response.status != 200)
        throw VoiceException(
            QStringLiteral("the local voice server returned HTTP %1").arg(response.status));

    const QString path = basePath + QStringLiteral(".wav");
    QFile file(path);
    // Flushing is part of the test because buffered data may fail to reach the disk only then.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(response.body) != response.body.size() || !file.flush())
        throw VoiceException(QStringLiteral("cannot write %1").arg(path));
    file.close();

    // The word times stay unset: this answer is bare audio with no timing.
    VoiceClip clip;
    clip.path = path;
    clip.voice = name;
    clip.bytes = response.body.size();
    // The runner is held by reference across the waits, so it must outlive the task.
    clip.seconds = co_await mediaDurationSeconds(runner, path);
    // A 200 whose body is no audio (an error page, JSON) is a failed synthesis too.
    if (clip.seconds <= 0) {
        QFile::remove(path);
        throw VoiceException(QStringLiteral("the local voice server returned no audio"));
    }
    co_return clip;
}

} // namespace corvena
