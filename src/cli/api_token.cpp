/*
 * Keeps a secret in a file of the user's and checks request headers against it. readOrCreate opens
 * the file, or makes it and opens it again; both paths then pass the same tests on the open
 * descriptor (type and owner, mode, content), so the file tested is the file read. Only text that
 * passes isToken becomes an ApiToken there, and authorises relies on that. Processes starting
 * together share nothing but the file, and the link step decides whose token stays.
 */
#include "api_token.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace corvena {

namespace {

constexpr int tokenBytes = 32;

// Each byte is padded to two digits (10 gives "0a"); without the padding the length would vary.
QString newToken() {
    QString token;
    for (int i = 0; i < tokenBytes; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16,
                                          QLatin1Char('0'));
    return token;
}

// Takes 32 to 512 characters, so a token put in by hand need not have 64 digits. Allowing only
// visible ASCII means toLatin1 in authorises loses nothing.
bool isToken(const QString& text) {
    if (text.size() < 32 || text.size() > 512)
        return false;
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

} // namespace

QString ApiToken::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Corvena/serve-token");
}

ApiToken ApiToken::readOrCreate(const QString& path, QString* warning) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ServiceError(QStringLiteral("the folder %1 cannot be created").arg(folder));
    const QByteArray name = QFile::encodeName(path);
    // Made whole under a temporary name, then linked into place: a second server starting at
    // the same moment reads the first one's token, never a half-written file.
    int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a missing file is made. A symbolic link fails with ELOOP instead and reaches the throw
    // below, so nothing that exists is replaced.
    if (fd < 0 && errno == ENOENT) {
        const QString token = newToken();
        const QByteArray temporary = name + ".new-" + QByteArray::number(::getpid());
        const int out = ::open(temporary.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            throw ServiceError(QStringLiteral("the token file %1 cannot be made").arg(path));
        const QByteArray line = token.toLatin1() + '\n';
        // A short write counts as failure, and fsync comes before the link so that the final name
        // does not point at data still unwritten.
        const bool written =
            ::write(out, line.constData(), size_t(line.size())) == line.size() && ::fsync(out) == 0;
        ::close(out);
        // link fails if the name exists, where rename would overwrite the token another server has
        // just made.
        const bool linked = written && ::link(temporary.constData(), name.constData()) == 0;
        const int linkError = errno;
        ::unlink(temporary.constData());
        // EEXIST means another process came first: its file is opened next and the token made here
        // is dropped.
        if (!linked && !(written && linkError == EEXIST))
            throw ServiceError(QStringLiteral("the token file %1 cannot be made").arg(path));
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        throw ServiceError(
            QStringLiteral("the token file %1 cannot be read (is it a link?)").arg(path));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        throw ServiceError(
            QStringLiteral("the token file %1 is not a regular file of yours").arg(path));
    }
    // 077 covers the group and other bits: 0644 leaves 044 and is tightened, 0600 leaves 0. A
    // failed fchmod changes only the warning.
    if ((info.st_mode & 077) != 0) {
        const bool tightened = ::fchmod(fd, 0600) == 0;
        if (warning)
            *warning = tightened ? QStringLiteral("the token file %1 could be read by others; it "
                                                  "is now readable by you alone (mode 0600)")
                                       .arg(path)
                                 : QStringLiteral("the token file %1 can be read by others and "
                                                  "could not be changed to 0600")
                                       .arg(path);
    }
    // Larger than isToken's limit of 512, so a text of 600 characters is refused as too long, not
    // cut to fit.
    QByteArray content(1024, '\0');
    const ssize_t got = ::read(fd, content.data(), size_t(content.size()));
    ::close(fd);
    const QString token = got > 0 ? QString::fromLatin1(content.left(got)).trimmed() : QString();
    if (!isToken(token))
        throw ServiceError(
            QStringLiteral("the token file %1 holds no token; remove it to make a new one")
                .arg(path));
    return ApiToken(token);
}

bool ApiToken::authorises(std::string_view authorization) const {
    constexpr std::string_view scheme = "Bearer ";
    if (authorization.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // HTTP scheme names ignore case, so "bearer" passes too. The casts keep tolower defined
        // for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(authorization[i])) !=
            std::tolower(static_cast<unsigned char>(scheme[i])))
            return false;
    }
    std::string_view given = authorization.substr(scheme.size());
    while (!given.empty() && given.front() == ' ')
        given.remove_prefix(1);
    while (!given.empty() && (given.back() == ' ' || given.back() == '\t'))
        given.remove_suffix(1);
    const QByteArray expected = m_token.toLatin1();
    // Every byte is compared whatever the first difference; only the length is told apart.
    unsigned difference = given.size() == std::size_t(expected.size()) ? 0 : 1;
    // The index wraps: of 70 given bytes against 64, the last six meet bytes 0 to 5, but the
    // length has already set difference. An empty credential skips the loop and fails on length
    // alone.
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |=
            unsigned(static_cast<unsigned char>(given[i]) ^
                     static_cast<unsigned char>(
                         expected[qsizetype(i % std::max<qsizetype>(1, expected.size()))]));
    return difference == 0;
}

} // namespace corvena
