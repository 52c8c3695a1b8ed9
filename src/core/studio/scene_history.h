#pragma once

#include "models/scene.h"

#include <QList>
#include <QString>

namespace corvena {

// The plan as the studio edits it: the scene list, the selected scene and the undo and redo
// stacks. Each edit that acts records one step; edits of one typed burst (the same burst key in a
// row) share a step, so undo takes back the whole burst. Guards (the only scene, past either end,
// an empty stack) change and record nothing and answer false.
class SceneHistory {
public:
    explicit SceneHistory(QList<Scene> scenes);

    const QList<Scene>& scenes() const { return m_scenes; }
    int selected() const { return m_selected; }
    const Scene& scene() const { return m_scenes[m_selected]; }
    double total() const { return m_scenes.last().endSeconds; }
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    int indexOf(const QString& sceneId) const;

    // Recorded edits of the selected scene, or of the scene at an index.
    void replace(const Scene& scene, const QString& burst = QString());
    void replaceAt(int index, const Scene& scene);
    void insertAfterSelected(const Scene& scene);
    bool removeSelected();
    bool moveSelected(int step);
    void setSelectedLength(double seconds);
    // The whole plan at once, in one step, laid end to end again; the same plan records nothing
    // and answers false.
    bool replaceAll(const QList<Scene>& scenes);
    bool undo();
    bool redo();
    // The next edit starts a new step even when it carries the same burst key.
    void endBurst() { m_burst.clear(); }

    // Not recorded: what the user cannot take back (found images) and the selection.
    void amendAt(int index, const Scene& scene);
    bool select(int index);
    // Selects the first scene that holds the time; none (at exactly the end) keeps the selection.
    void selectAt(double seconds);

private:
    void record(const QString& burst = QString());
    void reflow();
    void clampSelection();

    QList<Scene> m_scenes;
    int m_selected = 0;
    QList<QList<Scene>> m_undo;
    QList<QList<Scene>> m_redo;
    QString m_burst;
};

} // namespace corvena
