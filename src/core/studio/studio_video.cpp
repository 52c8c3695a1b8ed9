// The selected scene's video background: a file of the user's, one found by the image source
// and downloaded into the video cache, or none. Each change is one step of the history.
#include "images/media_settings.h"
#include "studio.h"

#include <QFileInfo>
#include <QPointer>

namespace corvena {

namespace {

// The frame a video is searched for: the render's, so that a found file covers it.
QSize frameOf(const QString& format) {
    if (format == QLatin1String("9:16"))
        return {1080, 1920};
    if (format == QLatin1String("1:1"))
        return {1080, 1080};
    return {1920, 1080};
}

} // namespace

void Studio::chooseVideo() {
    const std::optional<QString> path = m_inputs.host.openVideoFile();
    if (!path || path->isEmpty())
        return;
    updateScene(scene().copyWith({.videoUrl = QFileInfo(*path).absoluteFilePath()}));
}

QCoro::Task<void> Studio::searchVideo() {
    if (m_searchingVideo)
        co_return;
    QPointer<Studio> alive(this);
    MediaSettings& media = m_inputs.media;
    StudioHost& host = m_inputs.host;
    if (!imageSourceReady())
        co_return;
    m_searchingVideo = true;
    Q_EMIT changed();

    const Scene searched = scene();
    const QString phrase = searchPhrase(searched);
    const MediaSettings::FoundVideo found = co_await media.findVideo(phrase, frameOf(format()));
    if (!alive || m_disposed)
        co_return;
    m_searchingVideo = false;
    const int index = m_history.indexOf(searched.id);
    if (found.path.isEmpty() || index < 0) {
        host.toast(found.problem.isEmpty()
                       ? QStringLiteral("No video found for “%1” — check the source/key in "
                                        "Settings.")
                             .arg(phrase)
                       : QStringLiteral("The video for “%1” could not be downloaded: %2.")
                             .arg(phrase, found.problem));
        Q_EMIT changed();
        co_return;
    }
    // Written into the scene searched (by id), which may no longer be the selected one.
    m_history.replaceAt(index, scenes()[index].copyWith({.videoUrl = found.path}));
    save();
    Q_EMIT changed();
}

void Studio::removeVideo() {
    if (scene().videoUrl.isEmpty())
        return;
    updateScene(scene().copyWith({.videoUrl = QString()}));
}

} // namespace corvena
