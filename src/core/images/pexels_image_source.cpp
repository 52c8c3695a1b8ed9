/*
 * Sends photo and video searches as authenticated GET requests and hands the answers to the
 * readers in pexels_answers. Both searches check their input before any request, then share one
 * helper and differ in path, parameters and reader. The base address is fixed at construction and
 * serves both as the request's prefix and as the origin that video links are held against.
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

// The strings are taken by value so that the coroutine owns them while it is suspended. The source
// itself must outlive the task.
QCoro::Task<QByteArray> PexelsImageSource::search(QString path, QString parameters, QString phrase,
                                                  QString key) {
    // A query component: everything but unreserved characters encoded, blanks as "+".
    const QByteArray query = QUrl::toPercentEncoding(phrase, " ").replace(' ', '+');
    // The phrase is already encoded, so the whole is parsed as encoded text: "a & b" arrives as
    // "a+%26+b", and a typed plus, sent as %2B, is not mistaken for a blank.
    const QUrl url = QUrl::fromEncoded(
        (m_baseUrl + path + QLatin1Char('?') + parameters + QStringLiteral("&query=")).toUtf8() +
        query);
    HttpRequest request{"GET", url, {{"Authorization", key.toUtf8()}}, {}, /*credentials=*/true};
    const HttpResponse response = co_await m_client.send(std::move(request), m_deadline);
    // Other 2xx statuses throw too, so the readers get only the body of a 200.
    if (response.status != 200)
        throw ImageSourceException(QStringLiteral("Pexels returned HTTP %1").arg(response.status));
    co_return response.body;
}

QCoro::Task<std::optional<SceneImage>> PexelsImageSource::resolve(QString phrase, QString key) {
    if (key.isEmpty() || phrase.trimmed().isEmpty())
        co_return std::nullopt;
    const QString path = QStringLiteral("/v1/search");
    const QString parameters = QStringLiteral("per_page=1&orientation=landscape");
    const QByteArray body = co_await search(path, parameters, phrase, key);
    co_return readSearchAnswer(body);
}

QCoro::Task<std::optional<SceneVideo>> PexelsImageSource::resolveVideo(QString phrase, QString key,
                                                                       QSize frame) {
    // QSize counts as empty when either side is zero or less, so the orientation below compares
    // two positive sides.
    if (key.isEmpty() || phrase.trimmed().isEmpty() || frame.isEmpty())
        co_return std::nullopt;
    const QString orientation = frame.width() > frame.height()   ? QStringLiteral("landscape")
                                : frame.width() < frame.height() ? QStringLiteral("portrait")
                                                                 : QStringLiteral("square");
    // A few videos, for the first with an MP4 file to have.
    const QString path = QStringLiteral("/videos/search");
    const QString parameters = QStringLiteral("per_page=5&orientation=") + orientation;
    const QByteArray body = co_await search(path, parameters, phrase, key);
    // The base address is passed along so that a service run over plain http can have its own
    // links accepted.
    co_return readVideoSearchAnswer(body, frame, QUrl(m_baseUrl));
}

} // namespace corvena
