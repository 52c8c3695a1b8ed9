#pragma once

#include "mailer.h"
#include "password_hasher.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace corvena::server {

struct OAuthProviderSettings {
    QString clientId;
    QString clientSecret;
    QString authorizeUrl;
    QString tokenUrl;
    // GitHub: the API base (/user, /user/emails). Google: the userinfo address.
    QString userUrl;

    bool configured() const { return !clientId.isEmpty() && !clientSecret.isEmpty(); }
};

struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8787;
    QString database;  // a file path or a postgresql:// address
    QString publicUrl; // no trailing slash
    MailSettings mail;
    OAuthProviderSettings github;
    OAuthProviderSettings google;
    HashCost hashCost = PasswordHasher::defaultCost();
    int hashConcurrency = 4;
    // Workers run requests; idle and slow connections hold none.
    int threads = 64;
    QString passwordDictionary;
    // Peers whose X-Forwarded-For is believed (a load balancer in front).
    QStringList trustedProxies;
    int databaseBusyTimeoutMs = 5000;
    // Database connections requests share (0: 16 on PostgreSQL, the cores up to 16 on SQLite).
    int databasePoolSize = 0;
    // How long an idle keep-alive connection stays open (it holds no worker).
    int keepAliveSeconds = 5;
    // A request head must arrive whole within this from its first byte (slow senders).
    int headTimeoutMs = 10000;
    int connectionsPerAddress = 128;
    // Open connections in all; about 7 KiB each while idle. Lowered at start to what the
    // descriptor limit allows.
    int maxConnections = 16384;
};

// The options with their environment variables and defaults, as --help prints them.
QString serverUsage();

// Reads the command line (without the program name) over the environment. Command-line values
// win. Answers the configuration, or the text of what is wrong.
std::variant<ServerConfig, QString> readServerConfig(const QStringList& arguments,
                                                     const QMap<QString, QString>& environment);

} // namespace corvena::server
