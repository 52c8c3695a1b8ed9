#include "secret_box.h"

#include "atomic_file.h"
#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvena {

namespace {

const QString prefix = QStringLiteral("enc1:");

bool initSodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

enum class KeyFile { read, missing, damaged };

// Reads the key; a key file others can read is tightened to 0600 first and noted in warning.
KeyFile readKeyFile(const QString& path, std::optional<QByteArray>& key, QString& warning) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO in its place must not hang the application in open().
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? KeyFile::missing : KeyFile::damaged;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return KeyFile::damaged;
    }
    if ((info.st_mode & 077) != 0) {
        if (::fchmod(fd, 0600) == 0)
            warning = QStringLiteral("the key file %1 could be read by other users; it is now "
                                     "readable by you alone (mode 0600)")
                          .arg(path);
        else
            warning = QStringLiteral("the key file %1 can be read by other users and its mode "
                                     "could not be changed to 0600")
                          .arg(path);
    }
    QByteArray bytes(crypto_secretbox_KEYBYTES + 1, '\0');
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    // An empty file is what a crash left of a key never written (older versions did not fsync
    // it): no value can have been protected with it, so it is made anew.
    if (got == 0)
        return KeyFile::missing;
    if (got != crypto_secretbox_KEYBYTES)
        return KeyFile::damaged;
    bytes.truncate(crypto_secretbox_KEYBYTES);
    key = bytes;
    return KeyFile::read;
}

// Under a lock file, so two processes starting together cannot both write a key: the second
// reads the first's. The key is written atomically (fsync of the file, rename, fsync of the
// folder) before any value is protected with it: a crash cannot leave a key file that is empty
// or torn while settings encrypted with it are already on disk.
std::optional<QByteArray> createKeyFile(const QString& path, QString& warning) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(5000))
        return std::nullopt;
    std::optional<QByteArray> key;
    if (readKeyFile(path, key, warning) != KeyFile::missing)
        return key;
    QByteArray made(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(made.data(), made.size());
    if (writeFileAtomically(path, made, 0600))
        return std::nullopt;
    return made;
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
    if (m_key)
        return &*m_key;
    if (!initSodium())
        return nullptr;
    QString warning;
    const KeyFile state = readKeyFile(m_keyPath, m_key, warning);
    m_damaged = state == KeyFile::damaged;
    if (state == KeyFile::missing && create) {
        m_key = createKeyFile(m_keyPath, warning);
        if (m_key && m_missedKey)
            m_warnings << QStringLiteral("the key file %1 was missing, so a new one was made; keys "
                                         "stored before cannot be read: set them again")
                              .arg(m_keyPath);
    }
    if (!warning.isEmpty() && !m_warnings.contains(warning))
        m_warnings << warning;
    return m_key ? &*m_key : nullptr;
}

QString SecretBox::keyProblem() {
    if (key(false) || !initSodium())
        return m_key ? QString() : QStringLiteral("no secure random source");
    return m_damaged ? QStringLiteral("the key file %1 is damaged (it does not hold a 32-byte key)")
                           .arg(m_keyPath)
                     : QStringLiteral("the key file %1 is missing").arg(m_keyPath);
}

QStringList SecretBox::takeWarnings() {
    return std::exchange(m_warnings, {});
}

QString SecretBox::protect(const QString& plain) {
    const QByteArray* k = key(true);
    if (!k) {
        throw ServiceError(
            m_damaged ? keyProblem()
                      : QStringLiteral("the key file %1 could not be created").arg(m_keyPath));
    }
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
    if (!k) {
        m_missedKey = true;
        return std::nullopt;
    }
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
