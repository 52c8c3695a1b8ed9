#pragma once

#include "image_source.h"
#include "platform/http.h"

#include <QProcessEnvironment>

#include <chrono>

namespace corvena {

// The Pexels photo and video searches; need an API key.
class PexelsImageSource final : public ImageSource {
public:
    static constexpr const char* defaultBaseUrl = "https://api.pexels.com";
    static constexpr const char* keyPage = "https://www.pexels.com/api/new/";

    // The base is CORVENA_PEXELS_URL when set.
    static QString baseUrlFromEnvironment(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    explicit PexelsImageSource(QString baseUrl = baseUrlFromEnvironment(),
                               std::chrono::milliseconds deadline = std::chrono::seconds(15));

    QString id() const override { return QStringLiteral("pexels"); }
    QString label() const override { return QStringLiteral("Pexels (free stock photos)"); }
    QString keyHint() const override;
    bool needsKey() const override { return true; }

    // None without a key or phrase (no request) or without photos; throws ImageSourceException
    // "Pexels returned HTTP {status}", and passes transport and decode errors on.
    QCoro::Task<std::optional<SceneImage>> resolve(QString phrase, QString key) override;
    // The video search of the same key, shaped as the frame (landscape, portrait or square);
    // fails as resolve.
    QCoro::Task<std::optional<SceneVideo>> resolveVideo(QString phrase, QString key,
                                                        QSize frame) override;

private:
    // The answer to GET {base}{path}?{parameters}&query={phrase}, which must be 200.
    QCoro::Task<QByteArray> search(QString path, QString parameters, QString phrase, QString key);

    QString m_baseUrl;
    std::chrono::milliseconds m_deadline;
    Http m_client;
};

} // namespace corvena
