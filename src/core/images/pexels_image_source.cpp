#include "pexels_image_source.h"

#include "json/json_fields.h"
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
    const QUrl url = QUrl::fromEncoded(
        (m_baseUrl + QStringLiteral("/v1/search?per_page=1&orientation=landscape&query="))
            .toUtf8() +
        query);
    HttpRequest request{"GET", url, {{"Authorization", key.toUtf8()}}, {}};
    const HttpResponse response = co_await m_client.send(std::move(request), m_deadline);
    if (response.status != 200)
        throw ImageSourceException(QStringLiteral("Pexels returned HTTP %1").arg(response.status));

    const Json body = Json::parse(response.body.toStdString());
    json::requireObject(body, "search answer");
    const Json* photos = json::optArray(body, "photos");
    if (!photos || photos->empty())
        co_return std::nullopt;
    const Json& photo = photos->front();
    json::requireObject(photo, "photo");
    json::optString(photo, "photographer"); // checked for its kind, not kept
    const Json* src = json::member(photo, "src");
    if (!src)
        co_return std::nullopt;
    json::requireObject(*src, "member \"src\"");
    for (const char* size : {"large2x", "large", "original"}) {
        if (const auto address = json::optString(*src, size))
            co_return SceneImage{*address};
    }
    co_return std::nullopt;
}

} // namespace corvena
