// libFuzzer target: the account server's readers of outside text (request bodies, stored hash
// strings, bearer headers, e-mail addresses) take any bytes and keep their promises.
#include "server/email_address.h"
#include "server/password_hasher.h"
#include "server/request_body.h"
#include "server/tokens.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvena::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    try {
        const RequestBody body = RequestBody::parse(text);
        (void)body.optString("email");
        (void)body.optBool("marketing_consent");
    } catch (const BadRequest&) {
    }

    if (const auto settings = readStoredHashSettings(text)) {
        // Numbers are read only up to eleven digits, so nothing wrapped around.
        if (settings->memoryKiB > 99999999999ULL || settings->passes > 99999999999ULL)
            __builtin_trap();
    }

    if (const auto token = tokens::readBearer(text)) {
        if (!tokens::isToken(*token) || text != "Bearer " + *token)
            __builtin_trap();
    }

    if (const auto address = readEmailAddress(text)) {
        // Nothing that could end a mail header or start a program option gets through.
        for (const char c : address->text) {
            if (c == '\r' || c == '\n' || c == ' ' || c == '\0' || c == '<' || c == '>' || c == ',')
                __builtin_trap();
        }
        if (address->text.empty() || address->text.front() == '-' ||
            address->key.size() != address->text.size())
            __builtin_trap();
    }
    return 0;
}
