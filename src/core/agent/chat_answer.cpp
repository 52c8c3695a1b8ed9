/*
 * Defines the JSON shape asked of the model for chat answers and reads the reply back into words,
 * a proposal or an unreadable result. readChatAnswer() hands each listed change to readChange(),
 * which checks it against the plan and pairs the scene before with the scene after. Failures
 * travel as exceptions inside and become an unreadable answer at the end, so one bad change
 * rejects the whole answer rather than leaving a partial proposal.
 */
#include "chat_answer.h"

#include "json/json_reader.h"
#include "platform/errors.h"

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

constexpr double shortestScene = 1;
constexpr double longestScene = 15; // the inspector's own bounds

Json textSchema() {
    return Json{{"type", "string"}};
}

// The scene the change names, with its fields laid over it; throws DecodeError for a bad kind.
SceneProposal readChange(const Json& change, const QList<Scene>& plan) {
    json::requireObject(change, "a change");
    const auto number = json::optNumber(change, "scene");
    // The checks come before the cast to int and the index. With three scenes, 2 passes, while 0,
    // 2.5 and 4 are refused; NaN fails the floor comparison and infinity the upper bound. With an
    // empty plan no number passes.
    if (!number || *number != std::floor(*number) || *number < 1 || *number > plan.size())
        throw DecodeError(QStringLiteral("a change names no scene of the plan"));
    SceneProposal proposal;
    proposal.number = int(*number);
    proposal.before = plan[proposal.number - 1];
    SceneChanges fields;
    fields.headline = json::optString(change, "headline");
    fields.subtitle = json::optString(change, "subtitle");
    if (const auto seconds = json::optNumber(change, "seconds")) {
        if (!std::isfinite(*seconds))
            throw DecodeError(QStringLiteral("a change's length is not a number"));
        // The model gives a length but a scene stores its end: for a start of 10 s, 4 gives 14, 40
        // is held to 25 and 0.2 to 11. Only this scene is changed; later ones are not shifted
        // here.
        fields.endSeconds =
            proposal.before.startSeconds + std::clamp(*seconds, shortestScene, longestScene);
    }
    proposal.after = proposal.before.copyWith(fields);
    return proposal;
}

} // namespace

Json chatAnswerSchema() {
    Json change = Json::object();
    change["type"] = "object";
    change["properties"] = Json{{"scene", Json{{"type", "integer"}, {"minimum", 1}}},
                                {"headline", textSchema()},
                                {"subtitle", textSchema()},
                                {"seconds", Json{{"type", "number"}}}};
    // Only the number is required, so a change may leave out the fields it does not touch. The
    // schema sets no upper bound; readChange() checks that against the plan.
    change["required"] = Json::array({"scene"});
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] =
        Json{{"reply", textSchema()}, {"changes", Json{{"type", "array"}, {"items", change}}}};
    schema["required"] = Json::array({"reply", "changes"});
    return schema;
}

ChatAnswer readChatAnswer(const QString& content, const QList<Scene>& plan) {
    const QString trimmed = content.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return ChatAnswer{ChatAnswer::Kind::prose, trimmed, {}};
    try {
        const Json answer = json::parse(trimmed.toStdString(), QStringLiteral("the answer"));
        json::requireObject(answer, "the answer");
        const auto reply = json::optString(answer, "reply");
        if (!reply)
            throw DecodeError(QStringLiteral("the answer has no reply"));
        PlanProposal proposal;
        if (const Json* changes = json::optArray(answer, "changes")) {
            for (const Json& change : *changes) {
                SceneProposal scene = readChange(change, plan);
                // A scene named twice keeps its last change.
                proposal.scenes.removeIf([&scene](const SceneProposal& earlier) {
                    return earlier.number == scene.number;
                });
                // Tested after the removal above, and against the plan's own scene. If scene 2 is
                // first given a new headline and then its old one, no change for scene 2 remains.
                if (!(scene.after == scene.before))
                    proposal.scenes.append(std::move(scene));
            }
        }
        std::sort(
            proposal.scenes.begin(), proposal.scenes.end(),
            [](const SceneProposal& a, const SceneProposal& b) { return a.number < b.number; });
        if (!proposal.isEmpty())
            return ChatAnswer{ChatAnswer::Kind::proposal, reply->trimmed(), std::move(proposal)};
        // Empty words are accepted beside a proposal, but not alone. Changes that alter nothing
        // count as none here.
        if (reply->trimmed().isEmpty())
            throw DecodeError(QStringLiteral("the answer is empty"));
        return ChatAnswer{ChatAnswer::Kind::prose, reply->trimmed(), {}};
    } catch (const std::exception& error) {
        return ChatAnswer{ChatAnswer::Kind::unreadable, describeFailure(error), {}};
    }
}

} // namespace corvena
