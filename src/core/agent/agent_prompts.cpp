/*
 * Builds the system prompts for planning, production talk, scene revision and chat edits. The
 * texts are one half of a contract: the JSON shapes and field names they ask for are what the
 * parsers of the answers look for, so a field renamed here must be renamed there too. chatEdit()
 * is the only one that depends on input and is appended to the production prompt.
 */
#include "agent_prompts.h"

namespace corvena::prompts {

// Each line exactly as sent, joined by line feeds with none after the last.

QString plan() {
    // The UTF-16 literals keep characters outside ASCII, such as the dash in the "data" line,
    // independent of the narrow encoding.
    return QString::fromUtf16(
        u"You turn a one-line video brief into a scene plan for Corvena Studio.\n"
        u"Respond with ONLY a JSON array (no prose, no markdown fences) of 4 to 6 scenes.\n"
        u"Each scene is an object with these fields:\n"
        u"  \"title\":    short label (e.g. \"Hook\", \"Stat\", \"Close\")\n"
        u"  \"type\":     one of hero_title, stat_card, bar_chart, pie_chart, text_card\n"
        u"  \"seconds\":  number, the scene duration (total across scenes ~20-30s)\n"
        u"  \"headline\": the main on-screen line\n"
        u"  \"subtitle\": a short supporting line\n"
        u"  \"data\":     ONLY for bar_chart/pie_chart — an array of 3-5 objects\n"
        u"              {\"label\": \"Tokyo\", \"value\": 37} with real illustrative numbers\n"
        u"  \"image\":    2-4 word search phrase for a fitting background photo\n"
        u"              (e.g. \"ocean waves aerial\")\n"
        u"Start with a hero_title hook and end with a text_card close.");
}

QString production() {
    return QString::fromUtf16(
        u"You are the production agent inside Corvena Studio, a desktop app for\n"
        u"AI-orchestrated video production. Videos move through a fixed pipeline:\n"
        u"idea -> script -> scene_plan -> assets -> edit -> compose -> publish. Each\n"
        u"creative stage ends at a human approval gate.\n"
        u"\n"
        u"Be concise and concrete. When the user describes a video, propose a short plan\n"
        u"in terms of scenes (a hook, a few content beats, a close) with rough timings.\n"
        u"Speak as a collaborator, not a chatbot. Keep replies under 120 words.");
}

// Asks for an object rather than an array, because readRevision() looks for a span from "{" to
// "}".
QString revision() {
    return QString::fromUtf16(
        u"You revise one scene of a short video. Given the current scene and an instruction, "
        u"respond with ONLY a JSON object (no prose, no code fences) with two fields: \"headline\" "
        u"and \"subtitle\". Keep the headline punchy and the subtitle a short supporting line.");
}

// The limits of 1 to 15 seconds match the clamp in readChange(). An empty plan leaves the text
// ending at "The plan now:".
QString chatEdit(const QList<Scene>& plan) {
    QString text = QString::fromUtf16(
        u"Answer with ONLY a JSON object with two fields. \"reply\": your answer to the user, in\n"
        u"their language. \"changes\": when the user asks to change the plan, one object per "
        u"scene\n"
        u"to change, with \"scene\" (its number below) and only the fields that change:\n"
        u"\"headline\", \"subtitle\" or \"seconds\" (its length, 1 to 15); else an empty list. A\n"
        u"change is only proposed: the user applies it.\n"
        u"The plan now:");
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const Scene& scene = plan[i];
        // Numbers start at 1, and readChange() subtracts 1 again, so both sides must change
        // together. All values go into a single arg() call, so a headline containing "%6" is not
        // taken for a placeholder. The length has three significant digits: 4.0 gives "4" and
        // 12.345 gives "12.3".
        text += QStringLiteral("\nScene %1 (%2, %3, %4 s): headline \"%5\", subtitle \"%6\"")
                    .arg(QString::number(i + 1), scene.title, scene.type,
                         QString::number(scene.endSeconds - scene.startSeconds, 'g', 3),
                         scene.headline, scene.subtitle);
    }
    return text;
}

} // namespace corvena::prompts
