#include "project_store.h"

#include "json/json_reader.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace corvena {

namespace {

const QString projectsKey = QStringLiteral("projects");
const QString unreadableKey = QStringLiteral("projects_unreadable");
const QString suffix = QStringLiteral(".json");
// Written once the single-key list has been moved: a second window whose preferences still
// cache the old key must not bring back projects trimmed since.
const QString movedMarker = QStringLiteral(".moved-from-preferences");
// A project file is a few kilobytes; anything past this is not one (and is not read whole).
constexpr qint64 maxProjectFileBytes = 16 * 1024 * 1024;
// Another window holds the lock only for a trim or the move of the old list.
constexpr int lockWaitMs = 3000;

// Character order of the ISO texts is time order; empty texts sort last, ties keep order.
template <typename T, typename Key> void sortNewestFirst(QList<T>& list, Key updatedAt) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return updatedAt(a) > updatedAt(b); });
}

std::optional<StudioProject> readProjectFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > maxProjectFileBytes ||
        !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const Json object =
            json::parse(file.read(maxProjectFileBytes), QStringLiteral("a project"));
        if (!object.is_object())
            return std::nullopt;
        return StudioProject::fromJson(object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

ProjectStore::ProjectStore(Preferences& preferences, const Clock& clock, QString dataFolder)
    : m_preferences(preferences)
    , m_clock(clock)
    , m_dataFolder(std::move(dataFolder)) {
    m_changeNotice.setSingleShot(true);
    m_changeNotice.setInterval(0);
    connect(&m_changeNotice, &QTimer::timeout, this, &ProjectStore::changed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ProjectStore::noteChange);
}

void ProjectStore::watch() {
    if (QDir().mkpath(projectsFolder()) && m_watcher.directories().isEmpty())
        m_watcher.addPath(projectsFolder());
}

void ProjectStore::noteChange() {
    QMetaObject::invokeMethod(
        this, [this] { m_changeNotice.start(); }, Qt::QueuedConnection);
}

QString ProjectStore::defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Corvena/Corvena Studio");
}

QString ProjectStore::projectsFolder() const {
    return m_dataFolder + QStringLiteral("/projects");
}

QString ProjectStore::rendersFolder() const {
    return m_dataFolder + QStringLiteral("/renders");
}

std::optional<QList<StudioProject>> ProjectStore::readList(const QString& text) {
    QList<StudioProject> projects;
    try {
        const Json array = json::parse(text.toUtf8(), QStringLiteral("the stored project list"));
        if (!array.is_array())
            return std::nullopt;
        for (const Json& element : array) {
            if (element.is_object())
                projects.append(StudioProject::fromJson(element));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    sortNewestFirst(projects, [](const StudioProject& p) { return p.updatedAt; });
    return projects;
}

QString ProjectStore::fileFor(const QString& id) const {
    // Ids the studio makes ("proj_…") are their own file names; any other text is hashed, so
    // that no id can name a path outside the folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,100}$"));
    const QString name =
        plain.match(id).hasMatch()
            ? id
            : QStringLiteral("id-") +
                  QString::fromLatin1(
                      QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    return projectsFolder() + QLatin1Char('/') + name + suffix;
}

QList<ProjectStore::Stored> ProjectStore::readFolder() const {
    QList<Stored> stored;
    const QDir folder(projectsFolder());
    const QStringList names =
        folder.entryList({QStringLiteral("*") + suffix}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (auto project = readProjectFile(path))
            stored.append(Stored{path, std::move(*project)});
    }
    sortNewestFirst(stored, [](const Stored& s) { return s.project.updatedAt; });
    return stored;
}

QList<StudioProject> ProjectStore::load() const {
    try {
        moveSingleKeyList();
        QList<StudioProject> projects;
        for (Stored& s : readFolder()) {
            if (projects.size() == maxProjects)
                break;
            projects.append(std::move(s.project));
        }
        return projects;
    } catch (const std::exception&) {
        return {};
    }
}

void ProjectStore::moveSingleKeyList() const {
    const auto text = m_preferences.value(projectsKey);
    if (!text)
        return;
    if (!QDir().mkpath(projectsFolder()))
        return;
    QLockFile lock(projectsFolder() + QStringLiteral("/.lock"));
    if (!lock.tryLock(lockWaitMs))
        return; // the next load tries again; the key stays until the move is written
    const QString marker = projectsFolder() + QLatin1Char('/') + movedMarker;
    if (!QFileInfo::exists(marker)) {
        const std::optional<QList<StudioProject>> projects = readList(*text);
        if (projects) {
            for (const StudioProject& project : *projects) {
                const QString file = fileFor(project.id);
                // A file already there was saved after the list (or by an earlier, cut-short
                // move): it is the newer one.
                if (QFileInfo(file).isFile())
                    continue;
                if (writeFileAtomically(file, QByteArray::fromStdString(project.toJson().dump())))
                    return; // not written: the key stays, the next load goes on from here
            }
        } else if (!text->trimmed().isEmpty()) {
            keepUnreadable(*text);
        }
        if (writeFileAtomically(marker, QByteArray()))
            return;
    }
    m_preferences.remove(projectsKey);
}

void ProjectStore::keepUnreadable(const QString& text) const {
    QString key = unreadableKey;
    if (const auto kept = m_preferences.value(key); kept && *kept != text)
        key += QLatin1Char('_') + QString::number(m_clock.nowMicros());
    if (!m_preferences.setValue(key, text))
        throw std::runtime_error("the unreadable project list could not be kept");
}

std::optional<QString> ProjectStore::save(const StudioProject& project) {
    try {
        if (!QDir().mkpath(projectsFolder()))
            return QStringLiteral("the folder %1 could not be made").arg(projectsFolder());
        if (auto failed = writeFileAtomically(fileFor(project.id),
                                              QByteArray::fromStdString(project.toJson().dump())))
            return failed;
        trim(project.id);
        noteChange();
        return std::nullopt;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

std::optional<StudioProject> ProjectStore::read(const QString& id) const {
    return readProjectFile(fileFor(id));
}

std::optional<QString> ProjectStore::rename(const QString& id, const QString& name) {
    std::optional<StudioProject> project = read(id);
    if (!project)
        return QStringLiteral("the project is no longer stored");
    project->name = name;
    project->updatedAt = m_clock.localIsoNow();
    return save(*project);
}

std::optional<StudioProject> ProjectStore::duplicate(const QString& id) {
    std::optional<StudioProject> project = read(id);
    if (!project)
        return std::nullopt;
    const QString base = QStringLiteral("proj_") + QString::number(m_clock.nowMicros());
    project->id = base;
    for (int n = 2; QFileInfo::exists(fileFor(project->id)); ++n)
        project->id = base + QLatin1Char('_') + QString::number(n);
    project->name = QStringLiteral("%1 (copy)").arg(project->name);
    project->updatedAt = m_clock.localIsoNow();
    // The renders stay the original's: a copy starts without videos of its own.
    project->renders.clear();
    if (save(*project))
        return std::nullopt;
    return project;
}

std::optional<QString> ProjectStore::remove(const QString& id) {
    const QString file = fileFor(id);
    const std::optional<StudioProject> project = readProjectFile(file);
    if (QFileInfo::exists(file) && !QFile::remove(file))
        return QStringLiteral("%1 could not be removed").arg(file);
    if (project)
        removeRender(*project);
    syncFolder(projectsFolder());
    noteChange();
    return std::nullopt;
}

void ProjectStore::trim(const QString& keptId) {
    // Counting the names is cheap; the files are read only when there are too many.
    const QStringList names =
        QDir(projectsFolder())
            .entryList({QStringLiteral("*") + suffix}, QDir::Files | QDir::NoDotAndDotDot);
    if (names.size() <= maxProjects)
        return;
    QLockFile lock(projectsFolder() + QStringLiteral("/.lock"));
    if (!lock.tryLock(lockWaitMs))
        return; // the next save trims
    QList<Stored> stored = readFolder();
    if (stored.size() <= maxProjects)
        return;
    // The project just saved stays even when its updatedAt is older than the others'.
    std::stable_partition(stored.begin(), stored.end(),
                          [&](const Stored& s) { return s.project.id == keptId; });
    for (qsizetype i = maxProjects; i < stored.size(); ++i) {
        if (QFile::remove(stored[i].file))
            removeRender(stored[i].project);
    }
    syncFolder(projectsFolder());
}

void ProjectStore::removeRender(const StudioProject& project) const {
    // Only the studio's own copies, under the renders folder: a render path elsewhere is the
    // user's file.
    const QString own = QFileInfo(rendersFolder()).absoluteFilePath() + QLatin1Char('/');
    for (const KeptRender& render : project.renders) {
        const QString path = QFileInfo(render.path).absoluteFilePath();
        if (!path.startsWith(own))
            continue;
        QFile::remove(path);
        for (const QString& format : {QStringLiteral("srt"), QStringLiteral("vtt")})
            QFile::remove(path.left(path.size() - QFileInfo(path).suffix().size()) + format);
    }
    // The project's own folder of renders, once it is empty.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QDir(rendersFolder()).rmdir(QString(project.id).replace(unsafe, QStringLiteral("_")));
}

} // namespace corvena
