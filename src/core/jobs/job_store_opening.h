#pragma once

#include <QString>

#include <chrono>
#include <memory>

namespace corvena {

class JobStore;

// Opens the job store `location` names: a postgresql:// (or postgres://) address, or the path of
// a SQLite file. `lease` is how long a PostgreSQL worker's claim holds without a renewal. Throws
// ServiceError naming the store (an address without its password) when it cannot be opened.
std::unique_ptr<JobStore> openJobStore(const QString& location,
                                       std::chrono::milliseconds lease = std::chrono::seconds(15));

} // namespace corvena
