#pragma once

#include <QString>

#include <string_view>

namespace corvena {

// The bearer token of `corvena serve`: 32 random bytes as 64 hexadecimal digits, in a file of
// the config folder that only its owner can read (0600), made on the first start.
class ApiToken {
public:
    // $XDG_CONFIG_HOME/Corvena/serve-token
    static QString defaultPath();

    // The token in the file, made first when there is none. A file that group or others can
    // read is tightened to 0600 (warning says so). Throws ServiceError naming the file when it
    // cannot be made or read, is a link or not a regular file, or holds no token.
    static ApiToken readOrCreate(const QString& path, QString* warning = nullptr);

    const QString& text() const { return m_token; }
    // Whether an Authorization header carries the token ("Bearer {token}"), compared in
    // constant time.
    bool authorises(std::string_view authorization) const;

private:
    explicit ApiToken(QString token)
        : m_token(std::move(token)) {}

    QString m_token;
};

} // namespace corvena
