// libFuzzer target: a render request file, read as the command line reads it. Any text either
// gives entries or fails with DecodeError.
#include "fuzz_support.h"
#include "json/json_reader.h"
#include "platform/errors.h"
#include "render/ffmpeg_arguments.h"
#include "render/render_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const corvena::Json request =
            corvena::json::parse(corvena::fuzz::bytes(data, size), QStringLiteral("request"));
        for (const corvena::RenderEntry& entry : corvena::parseRenderRequest(request)) {
            // An accepted accent is always a colour FFmpeg reads: 0x and six hex digits.
            const QString accent = corvena::ffmpeg::normHex(entry.accent);
            if (accent.size() != 8 || !accent.startsWith(QStringLiteral("0x")))
                __builtin_trap();
            // A copy of the chart points, as the composer's props take them, must not recurse
            // out of the stack.
            const corvena::Json points = entry.chartData;
            (void)points.dump();
        }
    } catch (const corvena::DecodeError&) {
    }
    return 0;
}
