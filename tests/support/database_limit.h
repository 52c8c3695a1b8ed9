#pragma once

#include <sqlite3.h>

namespace corvena::test {

// While it lives, every SQLite connection the process opens may not grow its file past the
// size it has: SQLite answers a write that needs more room as it answers a full disk
// (SQLITE_FULL, "database or disk is full").
class DatabasesCannotGrow {
public:
    DatabasesCannotGrow() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&limit)); }
    ~DatabasesCannotGrow() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&limit)); }
    DatabasesCannotGrow(const DatabasesCannotGrow&) = delete;
    DatabasesCannotGrow& operator=(const DatabasesCannotGrow&) = delete;

private:
    // Set below the file's size, the limit is the file's size.
    static int limit(sqlite3* db, char**, const sqlite3_api_routines*) {
        return sqlite3_exec(db, "PRAGMA max_page_count=1", nullptr, nullptr, nullptr);
    }
};

} // namespace corvena::test
