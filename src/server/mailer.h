#pragma once

#include <QString>

#include <mutex>

namespace corvena::server {

struct MailMessage {
    QString to;
    QString subject;
    QString body;
};

struct MailSettings {
    // Folder of .eml files, used when no sendmail program is set.
    QString outbox;
    // A sendmail-compatible program, started as `PROGRAM -i -- RECIPIENT` with the mail on stdin.
    QString sendmail;
    QString from = QStringLiteral("Corvena Studio <no-reply@localhost>");
};

// Sends the verification and reset mails. Throws std::runtime_error when a mail cannot be handed
// on.
class Mailer {
public:
    explicit Mailer(MailSettings settings);

    const MailSettings& settings() const { return m_settings; }

    void send(const MailMessage& message);
    // The whole RFC 5322 text of a message, with CRLF line ends.
    QByteArray compose(const MailMessage& message) const;

private:
    void writeOutbox(const QByteArray& mail);
    void runSendmail(const QString& to, const QByteArray& mail);

    MailSettings m_settings;
    std::mutex m_mutex;
};

} // namespace corvena::server
