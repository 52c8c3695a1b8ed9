// libFuzzer target: the model server's tags and chat answer bodies.
#include "agent/ollama_answers.h"
#include "fuzz_support.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = corvena::fuzz::bytes(data, size);
    (void)corvena::tagsAnswerUsable(body); // never throws
    try {
        const QString content = corvena::chatAnswerContent(body);
        if (content != content.trimmed())
            __builtin_trap();
    } catch (const corvena::DecodeError&) {
    } catch (const corvena::OllamaException&) {
    }
    return 0;
}
