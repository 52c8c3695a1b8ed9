#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace corvena {

// One libpq connection to a postgresql:// address, used by one thread at a time. Every value
// is sent apart from its statement ($1, $2, …), never spliced in. Failures throw ServiceError
// (StoreUnavailable; StoreBusy for a serialization failure or deadlock; OutOfSpace for a full
// disk) naming the database by `redacted` — the address is a secret, its password never shown.
class PostgresConnection {
public:
    using Value = std::optional<QString>; // none: NULL

    // The answer of one statement; texts are UTF-8 in the database.
    class Rows {
    public:
        explicit Rows(pg_result* result);
        int size() const;
        bool isNull(int row, int column) const;
        QString text(int row, int column) const;
        qint64 integer(int row, int column) const;
        double real(int row, int column) const;

    private:
        std::shared_ptr<pg_result> m_result;
    };

    struct Notification {
        QString channel;
        QString payload;
    };

    // Connects at once; throws when the server cannot be reached or refuses.
    explicit PostgresConnection(QString address);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // The address without its password, for messages.
    static QString redacted(const QString& address);
    // A location (an address or a file's path) as messages show it.
    static QString redactedLocation(const QString& location) {
        return isAddress(location) ? redacted(location) : location;
    }
    static bool isAddress(const QString& location);

    // Runs one statement. A connection found broken outside a transaction is opened again and
    // the statement run once more.
    Rows run(const QByteArray& sql, const std::vector<Value>& values = {});

    // BEGIN … COMMIT; rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(PostgresConnection& connection);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        PostgresConnection& m_connection;
        bool m_done = false;
    };

    // The connection's socket, readable when a notification (LISTEN) may have come.
    int socket() const;
    // Reads what came on the socket and gives the notifications received so far.
    QList<Notification> notifications();

private:
    void connect();
    [[noreturn]] void fail(const QString& what, pg_result* result);

    QString m_address;
    pg_conn* m_connection = nullptr;
    bool m_inTransaction = false;
};

} // namespace corvena
