/*
 * Holds the table's schema as numbered steps and translates between its rows and VideoJob. A
 * caller builds its query with select, so the column order always fits readJob, which turns one
 * row into a job or says why it cannot. Columns 0 and 9, seq and fingerprint, are no part of a
 * VideoJob and are read by the callers themselves.
 */
#include "postgres_job_rows.h"

#include "json/json_reader.h"
#include "platform/errors.h"

namespace corvena::postgres_job_rows {

using Rows = PostgresConnection::Rows;

// Each entry moves the schema up by one version.
const std::vector<std::vector<const char*>>& migrations() {
    // The index of an entry is the version it starts from: a database at version 0 runs entry 0
    // and is then at 1. A new entry therefore goes at the end, together with a higher
    // schemaVersion.
    static const std::vector<std::vector<const char*>> steps = {
        {
            "CREATE TABLE video_jobs ("
            " seq BIGSERIAL PRIMARY KEY,"
            " id TEXT NOT NULL UNIQUE,"
            " created_at TEXT NOT NULL,"
            " state TEXT NOT NULL,"
            " progress DOUBLE PRECISION NOT NULL,"
            " step TEXT NOT NULL,"
            " error TEXT NOT NULL,"
            " request TEXT NOT NULL,"
            " result TEXT,"
            " idempotency_key TEXT UNIQUE,"
            " fingerprint TEXT NOT NULL,"
            " worker TEXT,"
            " attempts INTEGER NOT NULL DEFAULT 0,"
            " lease_until TIMESTAMPTZ)",
            "CREATE INDEX video_jobs_queued ON video_jobs (seq) WHERE state = 'queued'",
            "CREATE INDEX video_jobs_leases ON video_jobs (lease_until)"
            " WHERE lease_until IS NOT NULL",
        },
    };
    return steps;
}

namespace {

// The columns readJob reads, in its order.
const QByteArray columns =
    "seq, id, created_at, state, progress, step, error, request, result, fingerprint";

} // namespace

// `rest` becomes part of the statement, so it must be fixed text; values belong in its $1, $2
// places.
QByteArray select(const char* rest) {
    return "SELECT " + columns + " FROM video_jobs " + rest;
}

// The job in `row`; none, with `why`, when this version cannot read it.
std::optional<VideoJob> readJob(const Rows& rows, int row, QString* why) {
    VideoJob job;
    job.id = rows.text(row, 1);
    job.createdAt = rows.text(row, 2);
    const auto state = jobStateNamed(rows.text(row, 3));
    if (!state) {
        if (why)
            *why = QStringLiteral("the state \"%1\" is unknown").arg(rows.text(row, 3));
        return std::nullopt;
    }
    job.state = *state;
    job.progress = rows.real(row, 4);
    job.step = rows.text(row, 5);
    job.error = rows.text(row, 6);
    // Both JSON columns are decoded inside one try, so a bad request or a bad result costs this
    // row alone and not the whole query. A NULL result leaves job.result unset, which is how an
    // unfinished job reads back.
    try {
        job.request = VideoRequest::fromJson(
            json::parse(rows.text(row, 7).toUtf8(), QStringLiteral("a stored request")), false);
        if (!rows.isNull(row, 8))
            job.result = VideoJobResult::fromJson(
                json::parse(rows.text(row, 8).toUtf8(), QStringLiteral("a stored result")));
    } catch (const DecodeError& error) {
        if (why)
            *why = error.message();
        return std::nullopt;
    }
    return job;
}

// The states for which `pick` holds, as a PostgreSQL array: "{done,failed,cancelled}".
QString states(bool (*pick)(JobState)) {
    // If `pick` holds for no state the answer is "{}", and = ANY of that matches no row.
    QStringList names;
    for (JobState state : {JobState::Queued, JobState::Planning, JobState::Rendering,
                           JobState::Done, JobState::Failed, JobState::Cancelled}) {
        if (pick(state))
            names << jobStateName(state);
    }
    return QLatin1Char('{') + names.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace corvena::postgres_job_rows
