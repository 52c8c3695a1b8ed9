#include "pexels_answers.h"

#include "json/json_reader.h"

#include <QUrl>

namespace corvena {

std::optional<SceneImage> readSearchAnswer(const QByteArray& body) {
    const Json answer = json::parse(body, QStringLiteral("the image service's answer"));
    json::requireObject(answer, "search answer");
    const Json* photos = json::optArray(answer, "photos");
    if (!photos || photos->empty())
        return std::nullopt;
    const Json& photo = photos->front();
    json::requireObject(photo, "photo");
    json::optString(photo, "photographer"); // checked for its kind, not kept
    const Json* src = json::member(photo, "src");
    if (!src)
        return std::nullopt;
    json::requireObject(*src, "member \"src\"");
    // Only an https address: the preview and the renderers open what is not a web address as a
    // local file, and a plain http one could be changed on its way.
    for (const char* size : {"large2x", "large", "original"}) {
        if (const auto address = json::optString(*src, size)) {
            const QUrl url(*address, QUrl::StrictMode);
            if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
                return SceneImage{*address};
        }
    }
    return std::nullopt;
}

} // namespace corvena
