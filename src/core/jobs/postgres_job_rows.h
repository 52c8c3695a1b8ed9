#pragma once

#include "postgres_connection.h"
#include "video_job.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The video_jobs table of PostgresJobStore: its schema steps and how its rows read.
namespace corvena::postgres_job_rows {

constexpr int schemaVersion = 1;

// Each entry moves the schema up by one version.
const std::vector<std::vector<const char*>>& migrations();

// "SELECT {the columns readJob reads} FROM video_jobs {rest}".
QByteArray select(const char* rest);

// The job in `row` of a select(); none, with `why`, when this version cannot read it.
std::optional<VideoJob> readJob(const PostgresConnection::Rows& rows, int row,
                                QString* why = nullptr);

// The states for which `pick` holds, as a PostgreSQL array: "{done,failed,cancelled}".
QString states(bool (*pick)(JobState));

} // namespace corvena::postgres_job_rows
