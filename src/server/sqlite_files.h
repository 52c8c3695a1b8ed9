#pragma once

#include <QString>
#include <QStringList>

namespace corvena::server {

// The three files of a SQLite database in WAL mode: the database, its -wal and its -shm. SQLite
// maps -shm into memory and writes to it through that mapping: once the file cannot be written
// (chattr +i, a read-only mount) such a write ends the process with SIGBUS instead of an error,
// so the server asks before SQLite finds out.
class SqliteFiles {
public:
    explicit SqliteFiles(QString database);

    QString database() const { return m_database; }
    QString wal() const { return m_database + QStringLiteral("-wal"); }
    QString shm() const { return m_database + QStringLiteral("-shm"); }

    // Those of the three this process cannot write; one missing counts when its folder cannot
    // be written, since SQLite then cannot make it.
    QStringList unwritable() const;

private:
    QString m_database;
};

} // namespace corvena::server
