// libFuzzer target: the preference maps and SecretBox::reveal of a stored value.
#include "fuzz_support.h"
#include "json/json_fields.h"
#include "platform/secret_box.h"

#include <QTemporaryDir>

#include <memory>

namespace {

corvena::SecretBox& box() {
    // One key for the whole run, in a folder of its own.
    static QTemporaryDir dir;
    static corvena::SecretBox secrets(dir.path() + QStringLiteral("/secret.key"));
    return secrets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString stored = corvena::fuzz::text(data, size);
    const QMap<QString, QString> map = corvena::json::decodeStringMap(stored); // never throws
    if (!map.isEmpty() &&
        corvena::json::decodeStringMap(corvena::json::encodeStringMap(map)) != map)
        __builtin_trap();

    corvena::SecretBox& secrets = box();
    const std::optional<QString> plain = secrets.reveal(stored);
    if (!corvena::SecretBox::isProtected(stored) && plain != stored)
        __builtin_trap();
    // Anything protected reads back as itself.
    if (secrets.reveal(secrets.protect(stored)) != stored)
        __builtin_trap();
    // The fuzzer's bytes taken as a sealed value: decrypts to nothing, or authentically.
    (void)secrets.reveal(QStringLiteral("enc1:") +
                         QString::fromLatin1(corvena::fuzz::bytes(data, size).toBase64()));
    return 0;
}
