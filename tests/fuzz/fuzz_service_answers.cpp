// libFuzzer target: the voice service's listing and the image service's search answer.
#include "fuzz_support.h"
#include "images/pexels_answers.h"
#include "platform/errors.h"
#include "voice/eleven_labs_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = corvena::fuzz::bytes(data, size);
    try {
        for (const auto& [name, id] : corvena::readVoiceListing(body)) {
            // A null QString differs from an empty one: empty names or ids pass, unset ones trap.
            if (name.isNull() || id.isNull())
                __builtin_trap();
        }
    } catch (const corvena::DecodeError&) {
    }
    // Runs even when the listing reader threw, so every input reaches both readers.
    try {
        (void)corvena::readSearchAnswer(body);
    } catch (const corvena::DecodeError&) {
    }
    return 0;
}
