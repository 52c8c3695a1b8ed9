#include "job_store_opening.h"

#include "postgres_connection.h"
#include "postgres_job_store.h"
#include "sqlite_job_store.h"

namespace corvena {

std::unique_ptr<JobStore> openJobStore(const QString& location, std::chrono::milliseconds lease) {
    if (PostgresConnection::isAddress(location))
        return std::make_unique<PostgresJobStore>(PostgresJobStore::Settings{location, lease});
    return std::make_unique<SqliteJobStore>(location);
}

} // namespace corvena
