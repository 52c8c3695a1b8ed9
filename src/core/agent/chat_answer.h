#pragma once

#include "json/json_fields.h"
#include "models/plan_proposal.h"
#include "models/scene.h"

#include <QList>
#include <QString>

namespace corvena {

// The agent's answer to a chat line, read once: words only, words with a proposed change of the
// plan, or an answer that could not be read (text then says why).
struct ChatAnswer {
    enum class Kind { prose, proposal, unreadable };

    Kind kind = Kind::prose;
    QString text;
    PlanProposal proposal;
};

// The JSON schema sent as the chat request's "format": {"reply": text, "changes": [{"scene":
// number from 1, "headline"?, "subtitle"?, "seconds"?}]}.
Json chatAnswerSchema();

// Reads the model's content against the plan it was shown. A text that does not open with "{"
// is prose (a server that ignores "format"). A JSON answer must have the schema's shape, name
// only scenes of the plan and give a non-empty reply or a change; anything else is unreadable.
// Fields equal to the scene's are no change; lengths are held to 1–15 s. Never throws.
ChatAnswer readChatAnswer(const QString& content, const QList<Scene>& plan);

} // namespace corvena
