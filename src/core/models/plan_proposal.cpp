/*
 * Shows a proposed change to a plan as text lines and lays it over the current plan. Both methods
 * find what changed by comparing before with after, so the lines shown and the fields applied
 * follow the same three tests: headline, subtitle and length.
 */
#include "plan_proposal.h"

#include "readable_units.h"

namespace corvena {

namespace {

QString quoted(const QString& text) {
    return QStringLiteral("“%1”").arg(text);
}

double length(const Scene& scene) {
    return scene.endSeconds - scene.startSeconds;
}

} // namespace

QStringList PlanProposal::diffLines() const {
    QStringList lines;
    for (const SceneProposal& change : scenes) {
        const QString scene = QStringLiteral("Scene %1 · ").arg(change.number);
        // The two-argument arg fills both places in one pass, so a "%2" typed in the old headline
        // stays as it is.
        if (change.after.headline != change.before.headline)
            lines << scene +
                         QStringLiteral("Headline: %1 → %2")
                             .arg(quoted(change.before.headline), quoted(change.after.headline));
        if (change.after.subtitle != change.before.subtitle)
            lines << scene +
                         QStringLiteral("Subtitle: %1 → %2")
                             .arg(quoted(change.before.subtitle), quoted(change.after.subtitle));
        // Lengths are compared, not end times: a scene moved from 2–5 to 4–7 gives no line.
        if (length(change.after) != length(change.before))
            lines << scene + QStringLiteral("Length: %1 → %2")
                                 .arg(readableSeconds(length(change.before)),
                                      readableSeconds(length(change.after)));
    }
    return lines;
}

QList<Scene> PlanProposal::appliedTo(QList<Scene> plan) const {
    for (const SceneProposal& change : scenes) {
        for (Scene& scene : plan) {
            if (scene.id != change.before.id)
                continue;
            // Only what the proposal changes: the user may have edited other fields since.
            SceneChanges fields;
            if (change.after.headline != change.before.headline)
                fields.headline = change.after.headline;
            if (change.after.subtitle != change.before.subtitle)
                fields.subtitle = change.after.subtitle;
            // The new length counts from the scene's current start. If 4–8 was proposed as 4–10
            // and the scene now runs 6–10, it ends at 6 + 6 = 12.
            if (length(change.after) != length(change.before))
                fields.endSeconds = scene.startSeconds + length(change.after);
            scene = scene.copyWith(fields);
            break;
        }
    }
    return plan;
}

} // namespace corvena
