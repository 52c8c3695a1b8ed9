#include "project_store.h"

#include "json/json_reader.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace corvena {

namespace {

const QString projectsKey = QStringLiteral("projects");
const QString unreadableKey = QStringLiteral("projects_unreadable");

// The stored list newest first, or none when the text cannot be read as one.
std::optional<QList<StudioProject>> decodeNewestFirst(const QString& text) {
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
    // Character order of the ISO texts is time order; empty texts sort last, ties keep order.
    std::stable_sort(
        projects.begin(), projects.end(),
        [](const StudioProject& a, const StudioProject& b) { return a.updatedAt > b.updatedAt; });
    return projects;
}

} // namespace

ProjectStore::ProjectStore(Preferences& preferences, const Clock& clock)
    : m_preferences(preferences)
    , m_clock(clock) {}

QList<StudioProject> ProjectStore::load() const {
    const auto text = m_preferences.value(projectsKey);
    if (!text)
        return {};
    return decodeNewestFirst(*text).value_or(QList<StudioProject>());
}

// Preferences are written synchronously on the UI thread, so this whole read-modify-write runs
// in one go: no other save can read or write in between. Keep it free of any suspension point.
void ProjectStore::save(const StudioProject& project) {
    try {
        QList<StudioProject> projects;
        if (const auto text = m_preferences.value(projectsKey)) {
            if (auto stored = decodeNewestFirst(*text))
                projects = std::move(*stored);
            else if (!text->trimmed().isEmpty()) {
                // Overwriting would lose every stored project: set the text aside first.
                keepUnreadable(*text);
            }
        }
        projects.removeIf([&](const StudioProject& p) { return p.id == project.id; });
        projects.prepend(project);
        if (projects.size() > maxProjects)
            projects.resize(maxProjects);

        Json array = Json::array();
        for (const StudioProject& p : projects)
            array.push_back(p.toJson());
        m_preferences.setValue(projectsKey, json::toQString(array.dump()));
    } catch (const std::exception&) {
        // A save that fails is dropped; the studio saves again after the next change.
    }
}

void ProjectStore::keepUnreadable(const QString& text) {
    QString key = unreadableKey;
    if (const auto kept = m_preferences.value(key); kept && *kept != text)
        key += QLatin1Char('_') + QString::number(m_clock.nowMicros());
    if (!m_preferences.setValue(key, text))
        throw std::runtime_error("the unreadable project list could not be kept");
}

} // namespace corvena
