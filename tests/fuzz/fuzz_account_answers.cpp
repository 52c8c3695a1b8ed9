// libFuzzer target: the account server's answers (sessions, accounts, refusals).
#include "accounts/account_answers.h"
#include "fuzz_support.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const corvena::Json answer = corvena::readAnswer(corvena::fuzz::bytes(data, size));
        // Each reader has its own try block, so a DecodeError from one still lets the others see
        // the same parsed answer. Input that is not readable JSON skips them all through the outer
        // handler.
        try {
            const corvena::Session session = corvena::readSession(answer);
            if (session.user.id.isNull() || session.user.email.isNull())
                __builtin_trap();
        } catch (const corvena::DecodeError&) {
        }
        try {
            (void)corvena::readUser(answer);
        } catch (const corvena::DecodeError&) {
        }
        try {
            corvena::refuse(answer, "request failed");
        } catch (const corvena::AuthException& refusal) {
            // A refusal must always carry a message. Any exception type not caught here ends the
            // run as a crash.
            if (refusal.message().isNull())
                __builtin_trap();
        } catch (const corvena::DecodeError&) {
        }
    } catch (const corvena::DecodeError&) {
    }
    return 0;
}
