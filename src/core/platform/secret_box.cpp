#include "secret_box.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>

namespace corvena {

namespace {

const QString prefix = QStringLiteral("enc1:");

bool initSodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::optional<QByteArray> readKeyFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray key(crypto_secretbox_KEYBYTES + 1, '\0');
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (got != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    key.truncate(crypto_secretbox_KEYBYTES);
    return key;
}

// O_EXCL so two processes starting together cannot both write a key; the loser reads the
// winner's.
std::optional<QByteArray> createKeyFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? readKeyFile(path) : std::nullopt;
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    const bool written = ::write(fd, key.constData(), key.size()) == key.size();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(native.constData());
        return std::nullopt;
    }
    return key;
}

} // namespace

SecretBox::SecretBox()
    : SecretBox(defaultKeyPath()) {}

SecretBox::SecretBox(QString keyPath)
    : m_keyPath(std::move(keyPath)) {}

QString SecretBox::defaultKeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Corvena/Corvena Studio/secret.key");
}

bool SecretBox::isProtected(const QString& stored) {
    return stored.startsWith(prefix);
}

const QByteArray* SecretBox::key(bool create) {
    if (!m_key) {
        if (!initSodium())
            return nullptr;
        m_key = readKeyFile(m_keyPath);
        if (!m_key && create)
            m_key = createKeyFile(m_keyPath);
    }
    return m_key ? &*m_key : nullptr;
}

QString SecretBox::protect(const QString& plain) {
    const QByteArray* k = key(true);
    if (!k)
        throw ServiceError(QStringLiteral("the secret key could not be created or read"));
    const QByteArray message = plain.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(),
                      '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(k->constData()));
    return prefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretBox::reveal(const QString& stored) {
    if (!isProtected(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& bytes = decoded.decoded;
    if (bytes.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const QByteArray* k = key(false);
    if (!k)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const auto cipherSize =
        static_cast<unsigned long long>(bytes.size() - crypto_secretbox_NONCEBYTES);
    QByteArray plain(static_cast<qsizetype>(cipherSize - crypto_secretbox_MACBYTES), '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher,
                                   cipherSize, nonce,
                                   reinterpret_cast<const unsigned char*>(k->constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace corvena
