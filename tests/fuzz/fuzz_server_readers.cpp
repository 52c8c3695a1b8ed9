// libFuzzer target: the account server's readers of outside text (request bodies, stored hash
// strings, bearer headers, e-mail addresses) take any bytes and keep their promises.
#include "server/email_address.h"
#include "server/password_hasher.h"
#include "server/request_body.h"
#include "server/tokens.h"

#include <cctype>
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
        // A text taken holds no C0 control or DEL and at most 8 characters (at most 4 bytes each).
        if (const auto name = body.optText("name", 8)) {
            if (name->size() > 32)
                __builtin_trap();
            for (const char c : *name)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    __builtin_trap();
        }
    } catch (const BadRequest&) {
    }

    if (const auto settings = readStoredHashSettings(text)) {
        // Numbers are read only up to eleven digits, so nothing wrapped around.
        if (settings->memoryKiB > 99999999999ULL || settings->passes > 99999999999ULL)
            __builtin_trap();
    }

    if (const auto token = tokens::readBearer(text)) {
        // The scheme name in any case, one blank, the token and nothing else.
        std::string scheme(text.substr(0, 7));
        for (char& c : scheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!tokens::isToken(*token) || scheme != "bearer " || text.substr(7) != *token)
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
