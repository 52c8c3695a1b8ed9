/*
 * Offers an MCP client two tools, one that turns a brief into a plan of scenes and one that lists
 * narration voices. Both describe their input and output as JSON Schema, and their call coroutines
 * await the planner or the voice listing and return JSON in result.structured. What call returns
 * has to fit the same tool's outputSchema, so a member added to one belongs in the other. The
 * planner and the voice settings are held by reference, not owned, and must outlive the tools.
 */
#include "plan_tools.h"

#include "jobs/video_maker.h"
#include "render/render_request.h"
#include "voice/voice_listing.h"

namespace corvena::mcp {

namespace {

// Json reads a brace list made up of pairs that each start with a string as an object, so the
// result is a string schema with a description, not an array of arrays.
Json text(const char* description) {
    return Json{{"type", "string"}, {"description", description}};
}

} // namespace

// Neither the point nor the entry has "required" or "additionalProperties", so a scene may leave
// out any member or carry extra ones and still fit this schema.
Json planSchema() {
    Json point = Json::object();
    point["type"] = "object";
    point["properties"] =
        Json{{"label", Json{{"type", "string"}}}, {"value", Json{{"type", "number"}}}};
    Json entry = Json::object();
    entry["type"] = "object";
    // The accent pattern wants exactly six hex digits after an optional prefix: 22D3EE, #22D3EE
    // and 0x22D3EE match, while 0xFF22D3EE, with an alpha byte, does not.
    entry["properties"] = Json{
        {"title", text("the scene's name")},
        {"type", text("the card's design: hero_title, stat_card, bar_chart, pie_chart, text_card, "
                      "...")},
        {"headline", text("the large text; the title when absent")},
        {"subtitle", text("the smaller text under it")},
        {"seconds", Json{{"type", "number"},
                         {"minimum", 0},
                         {"maximum", RenderScene::maxSceneSeconds},
                         {"description", "how long the scene lasts"}}},
        {"accent", Json{{"type", "string"},
                        {"pattern", "^(#|0x)?[0-9A-Fa-f]{6}$"},
                        {"description", "the accent colour, RRGGBB"}}},
        {"chartData", Json{{"type", "array"}, {"items", point}}},
        {"imageUrl", text("a photo behind the card: an https address or a local file")},
        {"videoUrl", text("a local video file played behind the card, muted, looped or cut to "
                          "the scene")},
        {"motion", Json{{"type", "boolean"},
                        {"description", "false: the scene stays a still card (default true)"}}},
    };
    Json plan = Json::object();
    plan["type"] = "array";
    // An empty array is not a valid plan; at least one scene is needed.
    plan["minItems"] = 1;
    plan["items"] = std::move(entry);
    plan["description"] = "the video's scenes in order";
    return plan;
}

PlanVideoTool::PlanVideoTool(VideoMaker& maker)
    : m_maker(maker) {}

QString PlanVideoTool::description() const {
    return QStringLiteral(
        "Plans an explainer video from a one-line brief with the local language model: four to "
        "six designed scenes (title, headline, subtitle, seconds, accent colour, chart data). "
        "The plan can be edited and passed to make_video as its \"plan\".");
}

Json PlanVideoTool::inputSchema() const {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = Json{
        {"brief", Json{{"type", "string"},
                       {"minLength", 1},
                       {"description", "what the video explains, in one line"}}},
        {"language", text("the plan's language (a code such as ja, or a name such as German); "
                          "the brief's own when absent")},
        {"sample", Json{{"type", "boolean"},
                        {"description", "use the built-in sample plan when the language model "
                                        "gives none (default false: fail instead)"}}},
    };
    // call reads "brief" with at(), which throws when the member is absent, so it relies on this
    // requirement being checked first.
    schema["required"] = Json::array({"brief"});
    schema["additionalProperties"] = false;
    return schema;
}

Json PlanVideoTool::outputSchema() const {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = Json{
        {"plan", planSchema()},
        {"sample", Json{{"type", "boolean"},
                        {"description", "true when the language model gave no plan and this is "
                                        "the built-in sample plan"}}},
        {"note", text("says that the sample plan stands in")},
    };
    // "note" is left out here because call sets it only when the sample plan is returned.
    schema["required"] = Json::array({"plan", "sample"});
    return schema;
}

QCoro::Task<ToolResult> PlanVideoTool::call(Json arguments, ToolCall& call) {
    // "minLength": 1 counts blanks, so a brief of three spaces passes the schema; only after
    // trimming does it turn out empty and get refused.
    const QString brief = json::toQString(arguments.at("brief").get<std::string>()).trimmed();
    if (brief.isEmpty())
        throw ToolError(QStringLiteral("\"brief\" is blank"), ErrorCode::InvalidInput);
    const QString language = json::string(arguments, "language", QString());
    // Without "sample" the planner is told not to fall back on the built-in plan.
    const bool sample = json::optBool(arguments, "sample").value_or(false);
    call.progress(0, QStringLiteral("Planning the scenes"));
    // The arguments are taken by value, so they live in the coroutine's frame across this wait;
    // call is a reference and is used only before it.
    const VideoMaker::Plan plan = co_await m_maker.plan(brief, sample, language);
    ToolResult result;
    result.structured["plan"] = renderRequest(plan.scenes);
    // Taken from the plan, not from the argument: asking for the sample only permits it, and this
    // tells the client whether it was used.
    result.structured["sample"] = plan.sample;
    if (plan.sample)
        result.structured["note"] = "the language model gave no plan; this is the built-in "
                                    "sample plan";
    co_return result;
}

ListVoicesTool::ListVoicesTool(VoiceSettings& voices)
    : m_voices(voices) {}

QString ListVoicesTool::description() const {
    return QStringLiteral(
        "Lists the narration voices of the selected voice source (the system voice, espeak-ng, "
        "or ElevenLabs when it is set up), with the language of each when known. A voice's name "
        "is what make_video's \"voice\" takes.");
}

// With no properties and no additional ones allowed, the only valid argument is an empty object.
Json ListVoicesTool::inputSchema() const {
    return Json{
        {"type", "object"}, {"properties", Json::object()}, {"additionalProperties", false}};
}

Json ListVoicesTool::outputSchema() const {
    Json voice = Json::object();
    voice["type"] = "object";
    voice["properties"] = Json{{"name", text("what make_video's \"voice\" takes")},
                               {"language", text("the language it speaks (en-us, de, cmn, ...)")}};
    // The language is optional because it is not known for each voice.
    voice["required"] = Json::array({"name"});
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = Json{
        {"source", text("the voice source's id: system or elevenlabs")},
        {"label", text("the voice source's name")},
        {"voices", Json{{"type", "array"}, {"items", std::move(voice)}}},
    };
    schema["required"] = Json::array({"source", "label", "voices"});
    return schema;
}

QCoro::Task<ToolResult> ListVoicesTool::call(Json, ToolCall&) {
    const VoiceListing listing = co_await VoiceListing::of(m_voices);
    ToolResult result;
    // The listing's JSON becomes the whole result, so its top-level members must be the source,
    // label and voices that outputSchema requires.
    result.structured = listing.toJson();
    co_return result;
}

} // namespace corvena::mcp
