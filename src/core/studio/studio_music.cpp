/*
 * Holds the project's music bed: picking a file, measuring its length, changing its level,
 * switching it on or off and removing it. chooseMusic stores a bed only after audioLength has
 * reported a positive length, while measureMusic measures the bed already held and marks it
 * missing when the length is zero or less. Level and on/off edits go through save(), a chosen or
 * removed file through saveNow().
 */
#include "runtimes/render_client.h"
#include "studio.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace corvena {

QCoro::Task<void> Studio::chooseMusic() {
    if (m_choosingMusic)
        co_return;
    const std::optional<QString> path = m_inputs.host.openAudioFile();
    if (!path || path->isEmpty())
        co_return;
    QPointer<Studio> alive(this);
    m_choosingMusic = true;
    Q_EMIT changed();
    // ffprobe answers in its own process; the window goes on meanwhile.
    RenderClient& render = m_inputs.render;
    const double length = co_await render.audioLength(*path);
    if (!alive || m_disposed)
        co_return;
    m_choosingMusic = false;
    if (length <= 0) {
        m_inputs.host.toast(
            QStringLiteral("%1 cannot be read as audio").arg(QFileInfo(*path).fileName()));
        Q_EMIT changed();
        co_return;
    }
    // Built afresh, so apart from the level copied below every setting, enabled included, starts
    // at MusicBed's default.
    MusicBed bed;
    bed.path = QFileInfo(*path).absoluteFilePath();
    if (m_music)
        bed.levelDb = m_music->levelDb; // a new file keeps the level the user set
    m_music = bed;
    m_musicLength = length;
    m_musicMissing = false;
    Q_EMIT changed();
    saveNow();
}

QCoro::Task<void> Studio::measureMusic() {
    if (!m_music)
        co_return;
    QPointer<Studio> alive(this);
    const QString path = m_music->path;
    RenderClient& render = m_inputs.render;
    const double length = co_await render.audioLength(path);
    // The music may have been removed or replaced during the wait; a length measured for the old
    // path must not land on the new file.
    if (!alive || m_disposed || !m_music || m_music->path != path)
        co_return;
    m_musicLength = length;
    m_musicMissing = length <= 0;
    Q_EMIT changed();
}

void Studio::setMusicLevel(double levelDb) {
    if (!m_music)
        return;
    // Clamped before the comparison, so a request beyond the limit while already at it emits and
    // saves nothing.
    levelDb = std::clamp(levelDb, MusicBed::minimumLevel, MusicBed::maximumLevel);
    if (m_music->levelDb == levelDb)
        return;
    m_music->levelDb = levelDb;
    Q_EMIT changed();
    save();
}

void Studio::setMusicEnabled(bool enabled) {
    if (!m_music || m_music->enabled == enabled)
        return;
    m_music->enabled = enabled;
    Q_EMIT changed();
    save();
}

void Studio::removeMusic() {
    if (!m_music)
        return;
    m_music.reset();
    m_musicLength = 0;
    m_musicMissing = false;
    Q_EMIT changed();
    saveNow();
}

} // namespace corvena
