#include "server_config.h"

#include "http/http_message.h"

#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <functional>

namespace corvena::server {

namespace {

struct Option {
    const char* name;
    const char* help;
    std::function<std::optional<QString>(ServerConfig&, const QString&)> apply;
};

std::optional<QString> toInt(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high);
    out = value;
    return std::nullopt;
}

std::optional<QString> setListen(ServerConfig& config, const QString& value) {
    const auto colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return QStringLiteral("must be HOST:PORT");
    QString host = value.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    config.host = host;
    return toInt(value.mid(colon + 1), 0, 65535, config.port);
}

std::optional<QString> setText(QString& field, const QString& value) {
    field = value;
    return std::nullopt;
}

#define TEXT(field) [](ServerConfig& c, const QString& v) { return setText(c.field, v); }

const std::vector<Option>& options() {
    static const std::vector<Option> list = {
        {"listen", "HOST:PORT to listen on (default 127.0.0.1:8787)", setListen},
        {"database",
         "SQLite file, or postgresql://USER:PASSWORD@HOST:PORT/NAME (default: accounts.sqlite "
         "in the XDG data folder)",
         TEXT(database)},
        {"public-url",
         "address users reach this server at, for mail links and the browser "
         "sign-in (default http://LISTEN)",
         TEXT(publicUrl)},
        {"outbox", "folder for mails as .eml files (default: outbox in the XDG data folder)",
         TEXT(mail.outbox)},
        {"sendmail", "sendmail-compatible program to send mails with instead of the outbox",
         TEXT(mail.sendmail)},
        {"mail-from", "From address of mails", TEXT(mail.from)},
        {"github-client-id", "GitHub OAuth app client id", TEXT(github.clientId)},
        {"github-client-secret", "GitHub OAuth app client secret (prefer the environment)",
         TEXT(github.clientSecret)},
        {"github-authorize-url", "GitHub authorise address", TEXT(github.authorizeUrl)},
        {"github-token-url", "GitHub token address", TEXT(github.tokenUrl)},
        {"github-api-url", "GitHub API base", TEXT(github.userUrl)},
        {"google-client-id", "Google OAuth client id", TEXT(google.clientId)},
        {"google-client-secret", "Google OAuth client secret (prefer the environment)",
         TEXT(google.clientSecret)},
        {"google-authorize-url", "Google authorise address", TEXT(google.authorizeUrl)},
        {"google-token-url", "Google token address", TEXT(google.tokenUrl)},
        {"google-userinfo-url", "Google userinfo address", TEXT(google.userUrl)},
        {"argon2-memory-kib",
         "argon2id memory per hash in KiB (default 65536; lower only for tests)",
         [](ServerConfig& c, const QString& v) {
             int value = 0;
             auto error = toInt(v, 8, 1024 * 1024, value);
             c.hashCost.memoryKiB = std::uint64_t(value);
             return error;
         }},
        {"argon2-passes", "argon2id passes (default 2; lower only for tests)",
         [](ServerConfig& c, const QString& v) {
             int value = 0;
             auto error = toInt(v, 1, 10, value);
             c.hashCost.passes = std::uint64_t(value);
             return error;
         }},
        {"hash-concurrency", "password hashes run at once (default: cores, at most 8)",
         [](ServerConfig& c, const QString& v) { return toInt(v, 1, 256, c.hashConcurrency); }},
        {"threads", "HTTP worker threads that run requests (default 64)",
         [](ServerConfig& c, const QString& v) { return toInt(v, 2, 4096, c.threads); }},
        {"password-dictionary", "cracklib dictionary (default: cracklib's own)",
         TEXT(passwordDictionary)},
        {"trust-proxy", "comma-separated peer addresses whose X-Forwarded-For is believed",
         [](ServerConfig& c, const QString& v) {
             c.trustedProxies = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
             // Peers are compared in their IPv4 form when they come mapped into IPv6.
             for (QString& proxy : c.trustedProxies)
                 proxy =
                     QString::fromStdString(http::normaliseAddress(proxy.trimmed().toStdString()));
             return std::optional<QString>();
         }},
        {"database-busy-timeout-ms", "how long a SQLite write waits for the lock (default 5000)",
         [](ServerConfig& c, const QString& v) {
             return toInt(v, 0, 600000, c.databaseBusyTimeoutMs);
         }},
        {"database-pool-size",
         "database connections requests share; more wait for one (default: 16 on PostgreSQL, "
         "the cores up to 16 on SQLite)",
         [](ServerConfig& c, const QString& v) { return toInt(v, 1, 1000, c.databasePoolSize); }},
        {"keep-alive-seconds", "how long an idle connection is kept open (default 5)",
         [](ServerConfig& c, const QString& v) { return toInt(v, 1, 300, c.keepAliveSeconds); }},
        {"head-timeout-ms", "time for a request's head to arrive whole (default 10000)",
         [](ServerConfig& c, const QString& v) { return toInt(v, 100, 600000, c.headTimeoutMs); }},
        {"connections-per-address",
         "open connections one client address may hold (default 128; more answer 503)",
         [](ServerConfig& c, const QString& v) {
             return toInt(v, 1, 100000, c.connectionsPerAddress);
         }},
    };
    return list;
}

#undef TEXT

QString environmentName(const char* option) {
    return QStringLiteral("CORVENA_ACCOUNTD_") +
           QString::fromLatin1(option).toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
}

const Option* findOption(const QString& name) {
    for (const Option& option : options()) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvena-accountd");
}

} // namespace

QString serverUsage() {
    QString text = QStringLiteral(
        "usage: corvena-accountd [OPTION VALUE]...\n\n"
        "The Corvena Studio account server. Every option can also be given as the environment\n"
        "variable shown; the command line wins.\n\n");
    for (const Option& option : options()) {
        text += QStringLiteral("  --%1 VALUE\n      %2\n      [%3]\n")
                    .arg(QLatin1String(option.name), QLatin1String(option.help),
                         environmentName(option.name));
    }
    text += QStringLiteral("  --help\n      this text\n");
    return text;
}

std::variant<ServerConfig, QString> readServerConfig(const QStringList& arguments,
                                                     const QMap<QString, QString>& environment) {
    ServerConfig config;
    config.hashConcurrency = std::clamp(QThread::idealThreadCount(), 1, 8);
    config.github.authorizeUrl = QStringLiteral("https://github.com/login/oauth/authorize");
    config.github.tokenUrl = QStringLiteral("https://github.com/login/oauth/access_token");
    config.github.userUrl = QStringLiteral("https://api.github.com");
    config.google.authorizeUrl = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    config.google.tokenUrl = QStringLiteral("https://oauth2.googleapis.com/token");
    config.google.userUrl = QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo");

    for (const Option& option : options()) {
        const auto value = environment.constFind(environmentName(option.name));
        if (value == environment.constEnd() || value->isEmpty())
            continue;
        if (auto error = option.apply(config, *value))
            return environmentName(option.name) + QStringLiteral(" ") + *error;
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        if (!name.startsWith(QLatin1String("--")))
            return QStringLiteral("unexpected argument ") + name;
        name = name.mid(2);
        QString value;
        const auto equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return QStringLiteral("--") + name + QStringLiteral(" needs a value");
        }
        const Option* option = findOption(name);
        if (!option)
            return QStringLiteral("unknown option --") + name;
        if (auto error = option->apply(config, value))
            return QStringLiteral("--") + name + QStringLiteral(" ") + *error;
    }

    if (config.database.isEmpty())
        config.database = dataFolder() + QStringLiteral("/accounts.sqlite");
    if (config.mail.outbox.isEmpty())
        config.mail.outbox = dataFolder() + QStringLiteral("/outbox");
    if (config.publicUrl.isEmpty()) {
        const QString host = config.host.contains(QLatin1Char(':'))
                                 ? QLatin1Char('[') + config.host + QLatin1Char(']')
                                 : config.host;
        config.publicUrl = QStringLiteral("http://%1:%2").arg(host).arg(config.port);
    }
    while (config.publicUrl.endsWith(QLatin1Char('/')))
        config.publicUrl.chop(1);
    return config;
}

} // namespace corvena::server
