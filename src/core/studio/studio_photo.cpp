// The selected scene's photo or video background: a file of the user's, one found by the image
// source, or none. Each change is one step of the history, as any other edit.
#include "images/media_settings.h"
#include "studio.h"

#include <QFileInfo>
#include <QPointer>

namespace corvena {

QString Studio::searchPhrase(const Scene& scene) {
    return !scene.imageQuery.isEmpty() ? scene.imageQuery
           : !scene.headline.isEmpty() ? scene.headline
                                       : scene.title;
}

QCoro::Task<std::optional<Studio::Find>> Studio::findPhoto(Scene searched) {
    QPointer<Studio> alive(this);
    const QString phrase = searchPhrase(searched);
    const std::optional<SceneImage> image = co_await m_inputs.media.resolve(phrase);
    if (!alive || m_disposed || !image)
        co_return std::nullopt;
    // Written into the scene searched (by id), keeping whatever else changed meanwhile.
    const int index = m_history.indexOf(searched.id);
    if (index < 0)
        co_return std::nullopt;
    co_return Find{index, scenes()[index].copyWith({.imageQuery = phrase, .imageUrl = image->url})};
}

void Studio::choosePhoto() {
    const std::optional<QString> path = m_inputs.host.openImageFile();
    if (!path || path->isEmpty())
        return;
    // A file of the user's answers no search: the phrase would only mislead the next search.
    updateScene(scene().copyWith(
        {.imageQuery = QString(), .imageUrl = QFileInfo(*path).absoluteFilePath()}));
}

QCoro::Task<void> Studio::searchPhoto() {
    if (m_searchingPhoto)
        co_return;
    QPointer<Studio> alive(this);
    StudioHost& host = m_inputs.host;
    if (!imageSourceReady())
        co_return;
    m_searchingPhoto = true;
    Q_EMIT changed();

    const Scene searched = scene();
    const std::optional<Find> found = co_await findPhoto(searched);
    if (!alive || m_disposed)
        co_return;
    m_searchingPhoto = false;
    if (!found) {
        host.toast(QStringLiteral("No photo found for “%1” — check the source/key in Settings.")
                       .arg(searchPhrase(searched)));
        Q_EMIT changed();
        co_return;
    }
    m_history.replaceAt(found->index, found->scene);
    save();
    Q_EMIT changed();
}

void Studio::removePhoto() {
    if (!scene().hasImage())
        return;
    updateScene(scene().copyWith({.imageQuery = QString(), .imageUrl = QString()}));
}

} // namespace corvena
