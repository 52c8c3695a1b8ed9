// libFuzzer target: what an MCP client writes to corvena mcp's standard input, framed into lines,
// read as JSON-RPC messages, and a tool call's arguments checked against a tool's schema. Every
// input either gives messages or the error answer JSON-RPC prescribes, never a crash; a
// request's id text as received reads back to its id, also inside the answer that echoes it.
#include "fuzz_support.h"
#include "json/json_reader.h"
#include "mcp/json_rpc.h"
#include "mcp/line_framing.h"
#include "mcp/schema_check.h"

namespace {

using namespace corvena;

// A schema with every keyword the checker knows, nested.
const Json& schema() {
    static const Json value = Json::parse(R"({"type": "object", "required": ["brief"],
        "additionalProperties": false, "properties": {
        "brief": {"type": "string", "minLength": 1, "maxLength": 40},
        "runtime": {"type": "string", "enum": ["native", "ffmpeg"]},
        "jobs": {"type": "integer", "minimum": 1, "maximum": 64},
        "wait": {"type": "boolean"},
        "plan": {"type": "array", "minItems": 1, "maxItems": 8, "items": {"type": "object",
            "properties": {"seconds": {"type": "number", "minimum": 0, "maximum": 600},
                           "chartData": {"type": "array", "items": {"type": "object"}}}}}}})");
    return value;
}

void check(const QByteArray& line) {
    const jsonrpc::Message message = jsonrpc::read(line);
    if (const auto* refusal = std::get_if<jsonrpc::Refusal>(&message)) {
        const int code = refusal->reply.at("error").at("code").get<int>();
        if (code != jsonrpc::parseError && code != jsonrpc::invalidRequest)
            __builtin_trap();
        // The answer goes back as one line.
        if (jsonrpc::line(refusal->reply).contains('\n'))
            __builtin_trap();
    } else if (const auto* request = std::get_if<jsonrpc::Request>(&message)) {
        if (!(request->id.is_string() || request->id.is_number()))
            __builtin_trap();
        if (request->params.is_object()) {
            if (const auto arguments = request->params.find("arguments");
                arguments != request->params.end())
                (void)mcp::schemaProblem(schema(), *arguments);
        }
        if (jsonrpc::line(jsonrpc::result(request->id, request->params)).contains('\n'))
            __builtin_trap();
        // The id's text as it came is that id, and the answer that echoes it reads back to it.
        const auto echoed = json::tryParse(request->idText.toStdString());
        if (!echoed || *echoed != request->id)
            __builtin_trap();
        const QByteArray answer = jsonrpc::line(jsonrpc::result(request->id, 1), request->idText);
        const auto back = json::tryParse(answer.toStdString());
        if (!back || back->at("id") != request->id || answer.contains('\n'))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mcp::LineFraming framing(4096);
    const QByteArray input = fuzz::bytes(data, size);
    // Fed in two pieces, as a pipe may split it anywhere.
    const qsizetype cut = input.isEmpty() ? 0 : qsizetype(uint8_t(input[0])) % (input.size() + 1);
    QList<mcp::LineFraming::Line> lines = framing.feed(input.left(cut));
    lines += framing.feed(input.mid(cut));
    lines += framing.finish();
    for (const mcp::LineFraming::Line& line : lines) {
        if (line.tooLong != line.text.isEmpty() || line.text.size() > framing.limit() ||
            line.text.contains('\n'))
            __builtin_trap();
        if (!line.tooLong)
            check(line.text);
    }
    return 0;
}
