/*
 * Searches Pexels for one landscape photo matching a phrase. resolve puts the phrase in the URL
 * and the key in a header, then hands a 200 answer to readSearchAnswer, which picks the address.
 */
#include "pexels_image_source.h"

#include "json/json_fields.h"
#include "pexels_answers.h"
#include "platform/build_settings.h"
#include "platform/errors.h"

#include <QUrl>

namespace corvena {

QString PexelsImageSource::baseUrlFromEnvironment(const QProcessEnvironment& environment) {
    return serviceBaseUrl(environment, "CORVENA_PEXELS_URL", defaultBaseUrl);
}

PexelsImageSource::PexelsImageSource(QString baseUrl, std::chrono::milliseconds deadline)
    : m_baseUrl(std::move(baseUrl))
    , m_deadline(deadline) {}

QString PexelsImageSource::keyHint() const {
    return QStringLiteral("Free key at ") + QString::fromLatin1(keyPage);
}

QCoro::Task<std::optional<SceneImage>> PexelsImageSource::resolve(QString phrase, QString key) {
    if (key.isEmpty() || phrase.trimmed().isEmpty())
        co_return std::nullopt;
    // A query component: everything but unreserved characters encoded, blanks as "+".
    const QByteArray query = QUrl::toPercentEncoding(phrase, " ").replace(' ', '+');
    // fromEncoded takes the bytes as already encoded, so the query is not encoded twice: "a+b c"
    // arrives as "a%2Bb+c", keeping a typed plus apart from a blank.
    const QUrl url = QUrl::fromEncoded(
        (m_baseUrl + QStringLiteral("/v1/search?per_page=1&orientation=landscape&query="))
            .toUtf8() +
        query);
    HttpRequest request{"GET", url, {{"Authorization", key.toUtf8()}}, {}, /*credentials=*/true};
    const HttpResponse response = co_await m_client.send(std::move(request), m_deadline);
    // Thrown, not returned as none, so a refused request differs from a search without photos;
    // MediaSettings::resolve turns both into no image.
    if (response.status != 200)
        throw ImageSourceException(QStringLiteral("Pexels returned HTTP %1").arg(response.status));

    std::optional<SceneImage> image = readSearchAnswer(response.body);
    co_return image;
}

} // namespace corvena
