#pragma once

#include <QString>

namespace corvena {

// The language a plan is written in, and the lines of the agent's prompts that ask for it.
class PlanLanguage {
public:
    // The stated language (a code such as "ja" or a name such as "Japanese"), else the brief's
    // own, told from its text; "" when neither is known.
    static QString of(const QString& brief, const QString& stated = {});

    // The line that ends the plan prompt: every text of the plan in that language (or in the
    // brief's when it is ""), the photo search phrases in English, which the photo library
    // searches best.
    static QString planInstruction(const QString& language);
    // The line that ends the revision prompt: the scene stays in its own language.
    static QString revisionInstruction();
};

} // namespace corvena
