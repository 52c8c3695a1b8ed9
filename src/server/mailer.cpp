/*
 * Builds a plain-text mail and hands it on in one of two ways. send() composes the full text
 * first, then writes it to the outbox folder when no sendmail program is set, or else pipes it to
 * that program. Both ways report failure by throwing, so a normal return means the file was
 * committed or the program exited with 0.
 */
#include "mailer.h"

#include "tokens.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSaveFile>

#include <stdexcept>

namespace corvena::server {

namespace {

// Header values never hold a line break; the subject is encoded so any text is safe.
QByteArray encodedWord(const QString& text) {
    // "Hi" becomes "=?UTF-8?B?SGk=?=". Base64 has no CR or LF, so a line break in the subject
    // cannot start a new header.
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray headerSafe(const QString& text) {
    QByteArray value = text.toUtf8();
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

} // namespace

Mailer::Mailer(MailSettings settings)
    : m_settings(std::move(settings)) {}

QByteArray Mailer::compose(const MailMessage& message) const {
    // The text after the last "@", less the closing bracket: "Corvena Studio <no-reply@localhost>"
    // gives "localhost".
    const QString domain = m_settings.from.section(QLatin1Char('@'), -1).remove(QLatin1Char('>'));
    QByteArray mail;
    mail += "From: " + headerSafe(m_settings.from) + "\r\n";
    mail += "To: " + headerSafe(message.to) + "\r\n";
    mail += "Subject: " + encodedWord(message.subject) + "\r\n";
    mail +=
        "Date: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mail += "Message-ID: <" + QByteArray::fromStdString(tokens::randomHex(16)) + "@" +
            headerSafe(domain) + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: 8bit\r\n";
    mail += "\r\n";
    QByteArray body = message.body.toUtf8();
    // CRLF is first reduced to LF, otherwise the next step would turn "\r\n" into "\r\r\n".
    // "a\r\nb\nc" ends as "a\r\nb\r\nc".
    body.replace("\r\n", "\n");
    body.replace("\n", "\r\n");
    mail += body;
    if (!mail.endsWith("\r\n"))
        mail += "\r\n";
    return mail;
}

void Mailer::send(const MailMessage& message) {
    const QByteArray mail = compose(message);
    if (m_settings.sendmail.isEmpty())
        writeOutbox(mail);
    else
        runSendmail(message.to, mail);
}

void Mailer::writeOutbox(const QByteArray& mail) {
    if (!QDir().mkpath(m_settings.outbox))
        throw std::runtime_error("cannot create the mail outbox");
    // The UTC time sorts the files by age; the random part keeps two mails of the same millisecond
    // apart.
    const QString name =
        QStringLiteral("%1-%2.eml")
            .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz")),
                 QString::fromStdString(tokens::randomHex(6)));
    // Written whole, then renamed: a reader of the folder never sees half a mail.
    QSaveFile file(QDir(m_settings.outbox).filePath(name));
    // A short write counts as failure too, and without commit() QSaveFile leaves no file under the
    // final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(mail) != mail.size() || !file.commit())
        throw std::runtime_error("cannot write to the mail outbox");
}

void Mailer::runSendmail(const QString& to, const QByteArray& mail) {
    // One program runs at a time; other callers wait here until it ends or times out.
    std::lock_guard lock(m_mutex);
    QProcess process;
    // "--" ends the options, so a recipient that starts with "-" is not read as one.
    process.start(m_settings.sendmail, {QStringLiteral("-i"), QStringLiteral("--"), to});
    if (!process.waitForStarted(10000))
        throw std::runtime_error("the sendmail program could not be started");
    process.write(mail);
    // The program sees the end of its input here; without it, it would wait for more until the
    // timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        throw std::runtime_error("the sendmail program did not finish");
    }
    // Both tests are needed: the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("the sendmail program refused the mail");
}

} // namespace corvena::server
