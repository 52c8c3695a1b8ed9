#pragma once

#include "scene.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace corvena {

// One scene as a chat answer proposes to change it.
struct SceneProposal {
    int number = 1; // the scene's place in the plan when it was proposed, from 1
    Scene before;
    Scene after; // before with the proposed headline, subtitle and length
};

// The scenes a chat answer would change; nothing is applied until the user says so.
struct PlanProposal {
    QList<SceneProposal> scenes;

    bool isEmpty() const { return scenes.isEmpty(); }
    // One line per changed field, the headline first: Scene 2 · Headline: “A” → “B”.
    QStringList diffLines() const;
    // The plan with each proposed scene's fields laid over the scene of the same id; scenes
    // removed since are skipped. Lengths are not reflowed here.
    QList<Scene> appliedTo(QList<Scene> plan) const;
};

} // namespace corvena
