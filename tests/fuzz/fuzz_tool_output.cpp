// libFuzzer target: what local tools print: espeak-ng's (and PowerShell's) voice listings, with
// the voice chosen for a text's language, and ffprobe's duration; and the caption lines of any
// text a model or a user may write.
#include "captions/caption_lines.h"
#include "fuzz_support.h"
#include "language/text_language.h"
#include "platform/platform_profile.h"
#include "platform/probe_duration.h"
#include "voice/voice_catalogue.h"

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
    const corvena::VoiceCatalogue voices = corvena::VoiceCatalogue::fromEspeakListing(output);
    const QString language = corvena::TextLanguage::detect(output, voices.languages());
    const corvena::VoiceCatalogue::Choice choice =
        voices.choose(QStringLiteral("English (America)"), language);
    if (choice.kind == corvena::VoiceCatalogue::Choice::Kind::substituted &&
        !voices.voiceFor(language))
        __builtin_trap();
    for (const QString& line : corvena::CaptionLines::wrap(output)) {
        if (line.trimmed().isEmpty() ||
            corvena::CaptionLines::length(line) > corvena::CaptionLines::width)
            __builtin_trap();
    }
    const double seconds = corvena::probeDurationSeconds(output);
    if (!std::isfinite(seconds) || seconds < 0)
        __builtin_trap();
    return 0;
}
