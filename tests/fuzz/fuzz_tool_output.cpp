// libFuzzer target: what local tools print: espeak-ng's (and PowerShell's) voice listings and
// ffprobe's duration.
#include "fuzz_support.h"
#include "platform/platform_profile.h"
#include "platform/probe_duration.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output = corvena::fuzz::text(data, size);
    for (const auto& profile :
         {corvena::PlatformProfile::linuxDesktop(), corvena::PlatformProfile::windows()}) {
        for (const QString& voice : profile.parseVoices(output)) {
            if (voice.isEmpty())
                __builtin_trap();
        }
    }
    const double seconds = corvena::probeDurationSeconds(output);
    if (!std::isfinite(seconds) || seconds < 0)
        __builtin_trap();
    return 0;
}
