// libFuzzer target: a render request file, read as the command line reads it. Any text either
// gives scenes or fails with DecodeError.
#include "fuzz_support.h"
#include "json/json_reader.h"
#include "platform/errors.h"
#include "render/render_request.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const corvena::Json request =
            corvena::json::parse(corvena::fuzz::bytes(data, size), QStringLiteral("request"));
        for (const corvena::RenderScene& scene : corvena::parseRenderRequest(request)) {
            // An accepted accent is a colour every renderer can write: as six hex digits it
            // reads back as itself.
            if (corvena::RgbColour::fromHex(scene.accent.hex()) != scene.accent)
                __builtin_trap();
            // An accepted length is one a renderer can time.
            if (!std::isfinite(scene.seconds) || scene.seconds < 0 ||
                scene.seconds > corvena::RenderScene::maxSceneSeconds)
                __builtin_trap();
        }
    } catch (const corvena::DecodeError&) {
    }
    return 0;
}
