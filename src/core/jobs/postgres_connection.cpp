/*
 * Wraps a libpq connection so that callers see rows, values and ServiceError instead of raw
 * results and status codes. A statement goes through run, which sends it, wraps a good answer in
 * Rows, and either reconnects once or hands the failed result to fail. Transaction sets
 * m_inTransaction between BEGIN and its end, and that flag is what forbids the reconnect. Results
 * and notices are libpq's memory and are freed here on each path.
 */
#include "postgres_connection.h"

#include "platform/errors.h"

#include <QUrl>

#include <libpq-fe.h>

namespace corvena {

namespace {

// Sorts a five-character SQLSTATE into the store's error codes. A null state, as when libpq gave
// no result at all, becomes an empty text, matches none of the cases and ends as StoreUnavailable.
ErrorCode codeOf(const char* sqlState) {
    const QByteArray state(sqlState ? sqlState : "");
    // serialization_failure, deadlock_detected, lock_not_available
    if (state == "40001" || state == "40P01" || state == "55P03")
        return ErrorCode::StoreBusy;
    if (state == "53100") // disk_full
        return ErrorCode::OutOfSpace;
    return ErrorCode::StoreUnavailable;
}

} // namespace

// Takes ownership of the result: PQclear runs when the last copy of this Rows goes, so copies are
// cheap and share one answer.
PostgresConnection::Rows::Rows(pg_result* result)
    : m_result(result, PQclear) {}

int PostgresConnection::Rows::size() const {
    return PQntuples(m_result.get());
}

bool PostgresConnection::Rows::isNull(int row, int column) const {
    return PQgetisnull(m_result.get(), row, column) != 0;
}

QString PostgresConnection::Rows::text(int row, int column) const {
    if (isNull(row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, column),
                             PQgetlength(m_result.get(), row, column));
}

// A NULL reads as 0 here, because libpq gives an empty text for it and the conversion of that
// fails to 0. Callers that must tell the two apart ask isNull first.
qint64 PostgresConnection::Rows::integer(int row, int column) const {
    return QByteArray(PQgetvalue(m_result.get(), row, column)).toLongLong();
}

double PostgresConnection::Rows::real(int row, int column) const {
    return QByteArray(PQgetvalue(m_result.get(), row, column)).toDouble();
}

PostgresConnection::PostgresConnection(QString address)
    : m_address(std::move(address)) {
    connect();
}

PostgresConnection::~PostgresConnection() {
    PQfinish(m_connection);
}

bool PostgresConnection::isAddress(const QString& location) {
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

QString PostgresConnection::redacted(const QString& address) {
    QUrl url(address);
    if (!url.isValid())
        return QStringLiteral("(an address that cannot be read)");
    url.setPassword({});
    url.setQuery(QString()); // ssl keys' paths and the like are nobody's business in a log
    return url.toString();
}

// Serves both the constructor and the reconnect in run. PQfinish accepts the null pointer of a
// first call, and any session state of the old connection ends with it.
void PostgresConnection::connect() {
    PQfinish(m_connection);
    const QByteArray address = m_address.toUtf8();
    m_connection = PQconnectdb(address.constData());
    if (PQstatus(m_connection) != CONNECTION_OK) {
        // libpq's text names the host and the reason, never the password.
        const QString why = QString::fromUtf8(PQerrorMessage(m_connection)).trimmed();
        // A constructor that throws has no destructor run: the failed connection goes here.
        PQfinish(m_connection);
        // Null also keeps a failed reconnect from being finished twice, by the next connect or by
        // the destructor. The next run then sees a null connection as bad and tries to connect
        // again.
        m_connection = nullptr;
        throw ServiceError(QStringLiteral("the job database %1 cannot be reached: %2")
                               .arg(redacted(m_address), why),
                           ErrorCode::StoreUnavailable);
    }
    PQsetClientEncoding(m_connection, "UTF8");
    // Notices (IF NOT EXISTS, …) are not errors and stay out of the server's output.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
}

// Consumes `result`. The message and the SQLSTATE live inside it, so both are copied or translated
// before PQclear.
void PostgresConnection::fail(const QString& what, pg_result* result) {
    const QString why =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection))
            .trimmed();
    const ErrorCode code = codeOf(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr);
    PQclear(result);
    throw ServiceError(
        QStringLiteral("the job database %1 %2: %3").arg(redacted(m_address), what, why), code);
}

PostgresConnection::Rows PostgresConnection::run(const QByteArray& sql,
                                                 const std::vector<Value>& values) {
    // Owns the UTF-8 bytes that `pointers` refers to, so it has to outlive the PQexecParams calls
    // below.
    std::vector<QByteArray> texts;
    texts.reserve(values.size());
    std::vector<const char*> pointers;
    for (const Value& value : values) {
        // A missing value still adds an empty entry, and its null pointer is what libpq sends as
        // NULL. An empty but present text gets a real pointer and arrives as ''.
        texts.push_back(value ? value->toUtf8() : QByteArray());
        pointers.push_back(value ? texts.back().constData() : nullptr);
    }
    for (int attempt = 0;; ++attempt) {
        pg_result* result = PQexecParams(m_connection, sql.constData(), int(pointers.size()),
                                         nullptr, pointers.data(), nullptr, nullptr, 0);
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return Rows(result);
        // A server restart drops the connection: nothing of a statement outside a transaction
        // was done, so it runs again on a new one.
        if (PQstatus(m_connection) == CONNECTION_BAD && !m_inTransaction && attempt == 0) {
            PQclear(result);
            connect();
            continue;
        }
        fail(QStringLiteral("cannot be used"), result);
    }
}

PostgresConnection::Transaction::Transaction(PostgresConnection& connection)
    : m_connection(connection) {
    // BEGIN runs before the flag is set, so a connection that died while idle is reopened here.
    // From then on a drop fails the statement, since a new connection would lack the locks and
    // writes made so far.
    m_connection.run("BEGIN");
    m_connection.m_inTransaction = true;
}

PostgresConnection::Transaction::~Transaction() {
    m_connection.m_inTransaction = false;
    if (m_done)
        return;
    // Goes to libpq directly because run may throw, which a destructor must not. The answer is
    // dropped: if the connection is gone, the server undoes the transaction itself.
    PQclear(PQexec(m_connection.m_connection, "ROLLBACK"));
}

void PostgresConnection::Transaction::commit() {
    // Still inside: a commit whose answer was lost is never run again on a new connection.
    m_connection.run("COMMIT");
    m_done = true;
}

int PostgresConnection::socket() const {
    return PQsocket(m_connection);
}

QList<PostgresConnection::Notification> PostgresConnection::notifications() {
    QList<Notification> received;
    // A dead connection throws, so that the caller replaces it instead of polling a socket that
    // will never bring a notice.
    if (PQconsumeInput(m_connection) == 0 && PQstatus(m_connection) == CONNECTION_BAD)
        fail(QStringLiteral("dropped the connection"), nullptr);
    while (PGnotify* notice = PQnotifies(m_connection)) {
        received.push_back({QString::fromUtf8(notice->relname), QString::fromUtf8(notice->extra)});
        PQfreemem(notice);
    }
    return received;
}

} // namespace corvena
