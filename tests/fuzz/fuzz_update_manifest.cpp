// libFuzzer target: the update manifest. Never throws.
#include "fuzz_support.h"
#include "updates/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString current = QStringLiteral("1.1.1");
    // Input that yields no manifest is a normal outcome; an accepted one must carry a flag that
    // agrees with isNewerVersion, or the target traps.
    if (const auto info = corvena::readManifest(corvena::fuzz::bytes(data, size), current)) {
        if (info->newer != corvena::isNewerVersion(info->version, current))
            __builtin_trap();
    }
    return 0;
}
