#include "job_service.h"

#include "job_store.h"
#include "models/sample_plan.h"
#include "platform/clock.h"
#include "projects/project_store.h"
#include "render/render_request.h"
#include "runtimes/render_client.h"
#include "video_maker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <stdexcept>

namespace corvena {

namespace {

// What tells two requests apart, whatever their spacing or member order in the body.
QString fingerprint(const VideoRequest& request) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(request.toJson().dump()),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// The share of a brief's progress its plan takes.
constexpr double planShare = 0.1;

} // namespace

JobService::JobService(JobStore& store, VideoMaker& maker, const Clock& clock, Settings settings,
                       QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_maker(maker)
    , m_clock(clock)
    , m_settings(std::move(settings))
    , m_watch(this) {
    m_settings.concurrency = std::max(1, m_settings.concurrency);
}

JobService::~JobService() = default;

QString JobService::defaultFolder() {
    return ProjectStore::defaultDataFolder() + QStringLiteral("/jobs");
}

QString JobService::jobFolder(const QString& id) const {
    return m_settings.filesFolder + QLatin1Char('/') + id;
}

QString JobService::videoFile(const QString& id) const {
    return jobFolder(id) + QStringLiteral("/video.mp4");
}

// The same name CaptionWriter::pathBeside derives from videoFile: video.srt for "srt".
QString JobService::captionFile(const QString& id, const QString& format) const {
    return jobFolder(id) + QStringLiteral("/video.") + format;
}

QString JobService::newId() const {
    // Ten random bytes as two hex digits each, zero-padded so that 10 gives "0a" and each id has
    // 24 characters.
    QString id = QStringLiteral("vid_");
    for (int i = 0; i < 10; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16,
                                       QLatin1Char('0'));
    return id;
}

QString JobService::timestamp() const {
    return QDateTime::fromMSecsSinceEpoch(m_clock.nowMicros() / 1000, Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

void JobService::removeFolder(const QString& id) const {
    // An empty id would make jobFolder name the parent folder, and the files of all jobs would go.
    if (!id.isEmpty())
        QDir(jobFolder(id)).removeRecursively();
}

void JobService::start() {
    if (m_started)
        return;
    m_started = true;
    // A job a process that has ended was working on. Jobs other live processes run are theirs.
    failAbandoned(QStringLiteral("Interrupted: the server stopped while the job ran"));
    // Other processes on the same store add, take and cancel jobs: this one tells their
    // changes, stops a run cancelled there and takes what they queued.
    m_watch.setInterval(std::chrono::milliseconds(250));
    connect(&m_watch, &QTimer::timeout, this, &JobService::watch);
    m_watch.start();
    schedule();
}

void JobService::failAbandoned(const QString& step) {
    for (VideoJob job : m_store.abandoned()) {
        removeFolder(job.id);
        job.state = JobState::Failed;
        job.error = QStringLiteral("interrupted");
        job.step = step;
        if (m_store.update(job))
            announce(job);
    }
}

void JobService::watch() {
    // Another process on this store may end mid-job (an MCP session its client killed): every
    // few seconds its jobs are failed here, not left running until this process restarts.
    if (++m_watchTicks % 20 == 0) {
        try {
            failAbandoned(QStringLiteral("Interrupted: the process that ran it stopped"));
        } catch (const std::exception&) {
            // busy or unreadable for now: the next look
        }
    }
    QList<VideoJob> changed;
    try {
        changed = m_store.changedElsewhere();
    } catch (const std::exception&) {
        return; // busy or unreadable for now: the next look
    }
    for (const VideoJob& job : std::as_const(changed)) {
        // Ended elsewhere, or queued again: this worker's lease ran out under it (it was
        // stopped or cut off for longer than a lease), so the job is another's to make.
        if (m_runs.contains(job.id) && (isFinal(job.state) || job.state == JobState::Queued))
            stopRun(job.id);
        announce(job);
    }
    if (!changed.isEmpty())
        schedule();
}

JobService::Submission JobService::submit(VideoRequest request, const QString& idempotencyKey,
                                          std::optional<int> maxUnfinished) {
    VideoJob job;
    job.id = newId();
    job.createdAt = timestamp();
    job.step = QStringLiteral("Waiting for its turn");
    job.request = std::move(request);
    const QString print = fingerprint(job.request);
    const JobStore::Added added = m_store.add(job, idempotencyKey, print, maxUnfinished);
    if (!added.added && added.fingerprint != print)
        throw IdempotencyConflict();
    if (added.added) {
        const VideoJob queued = added.job;
        QMetaObject::invokeMethod(
            this,
            [this, queued] {
                announce(queued);
                schedule();
            },
            Qt::QueuedConnection);
    }
    return {added.job, added.added};
}

std::optional<VideoJob> JobService::job(const QString& id) const {
    return m_store.find(id);
}

std::optional<QList<VideoJob>> JobService::jobs(int limit, const QString& before) const {
    return m_store.page(limit, before);
}

int JobService::jobCount() const {
    return m_store.count();
}

int JobService::unfinishedCount() const {
    return m_store.unfinishedCount();
}

void JobService::shutdown() {
    m_started = false; // nothing more starts
    m_watch.stop();
    const QStringList ids = m_runs.keys();
    for (const QString& id : ids) {
        std::optional<VideoJob> job = m_store.find(id);
        stopRun(id);
        if (!job || isFinal(job->state))
            continue;
        job->state = JobState::Failed;
        job->error = QStringLiteral("interrupted");
        job->step = QStringLiteral("Interrupted: the server stopped while the job ran");
        try {
            if (m_store.update(*job))
                announce(*job);
        } catch (const std::exception&) {
            // Left running in the file: the next start fails it the same way.
        }
    }
}

JobService::Removal JobService::remove(const QString& id) {
    // A job may finish between the look and the change: look again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<VideoJob> job = m_store.find(id);
        if (!job)
            return Removal::NotFound;
        if (isFinal(job->state)) {
            if (!m_store.remove(id))
                continue;
            removeFolder(id);
            QMetaObject::invokeMethod(
                this, [this, id] { Q_EMIT jobRemoved(id); }, Qt::QueuedConnection);
            return Removal::Deleted;
        }
        VideoJob cancelled = *job;
        cancelled.state = JobState::Cancelled;
        cancelled.step = QStringLiteral("Cancelled");
        cancelled.result.reset();
        if (!m_store.update(cancelled))
            continue;
        QMetaObject::invokeMethod(
            this,
            [this, cancelled] {
                stopRun(cancelled.id);
                announce(cancelled);
                schedule();
            },
            Qt::QueuedConnection);
        return Removal::Cancelled;
    }
    return m_store.find(id) ? Removal::Deleted : Removal::NotFound;
}

void JobService::stopRun(const QString& id) {
    // Taking the entry out frees the slot at once; the coroutine shares ownership of the Run and
    // can still read the flag when it resumes.
    const std::shared_ptr<Run> run = m_runs.take(id);
    if (run) {
        // Set before cancel, so a coroutine or progress call that the cancel sets off already
        // finds the run stopped.
        run->stopped = true;
        if (run->renderId != 0)
            m_maker.render().cancel(run->renderId);
    }
    removeFolder(id);
}

void JobService::announce(const VideoJob& job) {
    Q_EMIT jobChanged(job);
}

void JobService::schedule() {
    if (!m_started)
        return;
    while (int(m_runs.size()) < m_settings.concurrency) {
        const std::optional<VideoJob> next = m_store.claimNext([](VideoJob& job) {
            const bool plans = !job.request.hasPlan() && !job.request.brief.isEmpty();
            job.state = plans ? JobState::Planning : JobState::Rendering;
            job.step = plans ? QStringLiteral("Planning the video") : QStringLiteral("Starting");
            job.progress = 0;
        });
        if (!next)
            return;
        const VideoJob job = *next;
        auto run = std::make_shared<Run>();
        m_runs.insert(job.id, run);
        announce(job);
        runJob(job, run);
    }
}

QCoro::Task<> JobService::runJob(VideoJob job, std::shared_ptr<Run> run) {
    const QPointer<JobService> self(this);
    // Still this run's job: not cancelled, the service still there.
    const auto going = [&self, &run] { return self && !run->stopped; };
    const double base = job.state == JobState::Planning ? planShare : 0;
    try {
        Json request;
        if (job.request.hasPlan()) {
            request = job.request.plan;
        } else if (job.request.brief.isEmpty()) {
            request = renderRequest(samplePlan());
        } else {
            QString brief = job.request.brief;
            QString language = job.request.options.language;
            VideoMaker::Plan plan = co_await m_maker.plan(
                std::move(brief), job.request.options.sample, std::move(language));
            if (!going())
                co_return;
            request = renderRequest(plan.scenes);
            job.step = plan.sample ? QStringLiteral("The agent gave no plan; using the sample plan")
                                   : QStringLiteral("Planned %1 scenes").arg(plan.scenes.size());
        }
        QString music = job.request.options.music;
        const std::optional<QString> musicTrouble = co_await m_maker.musicProblem(std::move(music));
        if (!going())
            co_return;
        if (musicTrouble)
            throw ServiceError(*musicTrouble, ErrorCode::InvalidInput);

        job.state = JobState::Rendering;
        job.progress = base;
        if (!m_store.update(job))
            co_return;
        announce(job);
        if (!QDir().mkpath(jobFolder(job.id)))
            throw ServiceError(
                QStringLiteral("cannot create the folder %1").arg(jobFolder(job.id)));
        run->renderId = m_maker.render().newRenderId();
        const QString id = job.id;
        // Named locals: GCC 12 destroys temporaries inside a co_await expression twice.
        VideoMaker::Progress progress = [self, run, id, base](int step, int steps,
                                                              const QString& text) {
            if (!self || run->stopped)
                return;
            const double share = steps > 0 ? std::clamp(double(step) / steps, 0.0, 1.0) : 0;
            // The last hundredth is the copy and the captions.
            if (const auto now =
                    self->m_store.setProgress(id, base + (1 - base) * 0.99 * share, text))
                self->announce(*now);
        };
        QString output = videoFile(id);
        VideoOptions options = job.request.options;
        const quint64 renderId = run->renderId;
        VideoMaker::Made made =
            co_await m_maker.renderTo(std::move(request), std::move(output), std::move(options),
                                      renderId, std::move(progress));
        if (!going()) {
            // Cancelled while the last step ran: what it wrote goes too.
            if (self)
                removeFolder(id);
            co_return;
        }
        VideoJobResult result;
        result.file = made.path;
        result.length = made.seconds;
        result.bytes = made.bytes;
        result.captionFiles = made.captionFiles;
        result.warnings = made.warnings;
        job = m_store.find(id).value_or(job);
        job.state = JobState::Done;
        job.progress = 1;
        job.step = QStringLiteral("Done");
        job.result = result;
        if (!m_store.update(job)) {
            removeFolder(id);
            co_return;
        }
        m_runs.remove(id);
        announce(job);
    } catch (const std::exception& error) {
        if (!going())
            co_return;
        removeFolder(job.id);
        job = m_store.find(job.id).value_or(job);
        job.state = JobState::Failed;
        job.error = describeFailure(error);
        job.step = QStringLiteral("Failed");
        job.result.reset();
        m_runs.remove(job.id);
        try {
            if (m_store.update(job))
                announce(job);
        } catch (const std::exception&) {
            // The store cannot be written: the job is read as interrupted at the next start.
        }
    }
    if (self)
        schedule();
}

} // namespace corvena
