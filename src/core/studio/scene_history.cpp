/*
 * Keeps the plan's edits reversible by storing whole copies of the scene list rather than
 * differences. An edit that can be undone calls record() first, so the stored copy is the plan as
 * it was before the change, and then alters m_scenes. Edits that can shift times finish with
 * reflow(), and those that can shorten the list with clampSelection(). The selection is a bare
 * index outside the stored copies, so undo() and redo() clamp it too.
 */
#include "scene_history.h"

#include <algorithm>

namespace corvena {

SceneHistory::SceneHistory(QList<Scene> scenes)
    : m_scenes(std::move(scenes)) {
    if (m_scenes.isEmpty())
        m_scenes.append(Scene()); // the shell always passes a plan; never leave the list empty
    // With two or more scenes the second one (index 1) starts selected.
    m_selected = m_scenes.size() >= 2 ? 1 : 0;
}

int SceneHistory::indexOf(const QString& sceneId) const {
    for (int i = 0; i < m_scenes.size(); ++i) {
        if (m_scenes[i].id == sceneId)
            return i;
    }
    return -1;
}

void SceneHistory::record(const QString& burst) {
    // A burst's later edits belong to the step its first edit recorded.
    const bool sameBurst = !burst.isEmpty() && burst == m_burst && !m_undo.isEmpty();
    m_burst = burst;
    if (sameBurst)
        return;
    // Must run before the caller changes m_scenes, or the step would hold the edited plan and undo
    // would change nothing.
    m_undo.append(m_scenes);
    m_redo.clear();
}

// Lays the scenes end to end from 0, keeping their lengths and order: 0-4 and 9-14 become 0-4 and
// 4-9.
void SceneHistory::reflow() {
    double cursor = 0;
    for (Scene& scene : m_scenes) {
        const double length = scene.endSeconds - scene.startSeconds;
        scene = scene.copyWith({.startSeconds = cursor, .endSeconds = cursor + length});
        cursor += length;
    }
}

void SceneHistory::clampSelection() {
    // Needs a non-empty list, since std::clamp requires the upper bound not to be below 0.
    m_selected = std::clamp(m_selected, 0, int(m_scenes.size()) - 1);
}

void SceneHistory::replace(const Scene& scene, const QString& burst) {
    record(burst);
    m_scenes[m_selected] = scene;
    // A burst typed back to where it began (the field's own undo) leaves no step behind.
    if (!burst.isEmpty() && m_undo.last() == m_scenes) {
        m_undo.removeLast();
        m_burst.clear();
    }
}

void SceneHistory::replaceAt(int index, const Scene& scene) {
    record();
    m_scenes[index] = scene;
}

void SceneHistory::insertAfterSelected(const Scene& scene) {
    record();
    m_scenes.insert(m_selected + 1, scene);
    reflow();
    m_selected += 1;
}

bool SceneHistory::removeSelected() {
    if (m_scenes.size() <= 1)
        return false;
    record();
    m_scenes.removeAt(m_selected);
    reflow();
    clampSelection();
    return true;
}

bool SceneHistory::moveSelected(int step) {
    const int target = m_selected + step;
    if (target < 0 || target >= m_scenes.size())
        return false;
    record();
    m_scenes.move(m_selected, target);
    reflow();
    m_selected = target;
    return true;
}

void SceneHistory::setSelectedLength(double seconds) {
    record();
    const Scene& current = scene();
    // The start stays and later scenes shift in reflow(): with 3 seconds, 4-9 becomes 4-7 and a
    // following 9-12 becomes 7-10.
    m_scenes[m_selected] = current.copyWith({.endSeconds = current.startSeconds + seconds});
    reflow();
}

bool SceneHistory::replaceAll(const QList<Scene>& scenes) {
    if (scenes.isEmpty() || scenes == m_scenes)
        return false;
    record();
    m_scenes = scenes;
    reflow();
    clampSelection();
    return true;
}

bool SceneHistory::undo() {
    if (m_undo.isEmpty())
        return false;
    // Typing resumed after an undo must open a new step, even in the same field.
    m_burst.clear();
    m_redo.append(m_scenes);
    m_scenes = m_undo.takeLast();
    clampSelection();
    return true;
}

bool SceneHistory::redo() {
    if (m_redo.isEmpty())
        return false;
    m_burst.clear();
    m_undo.append(m_scenes);
    m_scenes = m_redo.takeLast();
    clampSelection();
    return true;
}

void SceneHistory::amendAt(int index, const Scene& scene) {
    m_scenes[index] = scene;
}

bool SceneHistory::select(int index) {
    if (index < 0 || index >= m_scenes.size())
        return false;
    m_selected = index;
    return true;
}

void SceneHistory::selectAt(double seconds) {
    for (int i = 0; i < m_scenes.size(); ++i) {
        // The end is exclusive, so at 4 seconds 0-4 does not match and 4-9 does.
        if (m_scenes[i].startSeconds <= seconds && seconds < m_scenes[i].endSeconds) {
            m_selected = i;
            return;
        }
    }
}

} // namespace corvena
