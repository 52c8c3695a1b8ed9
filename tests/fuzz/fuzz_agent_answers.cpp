// libFuzzer target: the readers of the model's free text must take any text without crashing and
// fail only with the errors they document.
#include "agent/agent_parsing.h"
#include "fuzz_support.h"
#include "platform/errors.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer = corvena::fuzz::text(data, size);
    try {
        const QList<corvena::Scene> scenes = corvena::parseScenes(answer);
        double end = 0;
        for (const corvena::Scene& scene : scenes) {
            // Scenes lie end to end, each 1 to 15 seconds long (up to the sum's rounding).
            const double length = scene.endSeconds - scene.startSeconds;
            const double slack = 1e-9 * std::max(1.0, scene.endSeconds);
            if (scene.startSeconds != end || length < 1 - slack || length > 15 + slack)
                __builtin_trap();
            end = scene.endSeconds;
        }
    } catch (const corvena::DecodeError&) {
    }
    try {
        corvena::Scene scene;
        scene.headline = QStringLiteral("h");
        const corvena::Scene revised = corvena::readRevision(scene, answer);
        if (revised.id != scene.id || revised.headline.isEmpty())
            __builtin_trap();
    } catch (const corvena::OllamaException&) {
    } catch (const corvena::DecodeError&) {
    }
    return 0;
}
