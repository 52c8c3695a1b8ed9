/*
 * Plans a brief through the agent, checks a music file through the render client, and renders a
 * request to a file of the caller's. The three are separate coroutines that do not call each
 * other, so the caller chooses their order. They share the two services, held by reference, which
 * must outlive this object and its running tasks. A render's video is first copied to the output
 * path, then measured there, and its caption files are written last.
 */
#include "video_maker.h"

#include "agent/agent_service.h"
#include "captions/caption_writer.h"
#include "models/sample_plan.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "runtimes/render_client.h"

#include <QFileInfo>

#include <exception>
#include <stdexcept>

namespace corvena {

VideoMaker::VideoMaker(AgentService& agent, RenderClient& render)
    : m_agent(agent)
    , m_render(render) {}

QCoro::Task<VideoMaker::Plan> VideoMaker::plan(QString brief, bool sample, QString language) {
    Plan plan;
    try {
        plan.scenes = co_await m_agent.planScenes(std::move(brief), std::move(language));
        co_return plan;
    } catch (const std::exception& error) {
        if (!sample)
            // Still the agent's failure underneath (a time-out stays one).
            throw ServiceError(QStringLiteral("no plan from the agent: ") + describeFailure(error),
                               failureCode(error));
    }
    // Reached only after the agent failed and the caller allowed the sample; the flag tells the
    // caller which of the two plans it got.
    plan.scenes = samplePlan();
    plan.sample = true;
    co_return plan;
}

QCoro::Task<std::optional<QString>> VideoMaker::musicProblem(QString music) {
    if (music.isEmpty())
        co_return std::nullopt;
    // A length of 0 counts as unreadable, the same as a negative one.
    const double length = co_await m_render.audioLength(music);
    if (length > 0)
        co_return std::nullopt;
    co_return QStringLiteral("cannot read %1 as audio").arg(music);
}

Json VideoMaker::Made::toJson() const {
    Json printed = Json::object();
    printed["path"] = json::toStd(path);
    printed["seconds"] = seconds;
    printed["bytes"] = bytes;
    if (!captionFiles.isEmpty())
        printed["captions"] = json::stringArray(captionFiles);
    if (!warnings.isEmpty())
        printed["warnings"] = json::stringArray(warnings);
    return printed;
}

QCoro::Task<VideoMaker::Made> VideoMaker::renderTo(Json request, QString output,
                                                   VideoOptions options, quint64 renderId,
                                                   Progress progress) {
    RenderClient& client = m_render;
    // Settled before the handler below copies it, since the handler compares each signal's id with
    // its copy.
    if (renderId == 0)
        renderId = client.newRenderId();
    QMetaObject::Connection connection;
    if (progress)
        connection = QObject::connect(
            &client, &RenderClient::progress, &client,
            [progress, renderId](quint64 id, int step, int steps, const QString& text) {
                if (id == renderId)
                    progress(step, steps, text);
            });
    // Made absolute before the wait, so a change of the working folder during the render does not
    // move the output.
    const QString path = QFileInfo(output).absoluteFilePath();
    std::optional<RenderResult> result;
    std::exception_ptr error;
    try {
        // Named locals: GCC 12 destroys temporaries inside a co_await expression twice.
        RenderOptions renderOptions = options.renderOptions();
        result = co_await client.render(std::move(request), options.runtime, options.voice,
                                        renderId, std::move(renderOptions));
    } catch (...) {
        error = std::current_exception();
    }
    // Runs after success and failure alike, which is why the exception is held until here: a
    // handler left connected would outlast this render and keep its copy of the callback. Without
    // a callback the connection is empty and this does nothing.
    QObject::disconnect(connection);
    if (error)
        std::rethrow_exception(error);

    // Every renderer leaves the video in the render folder, which the next render replaces:
    // copied before anything else can run.
    if (!copyReplacing(result->path, path))
        throw ServiceError(QStringLiteral("cannot write %1").arg(path));
    Made made;
    made.path = path;
    made.seconds = result->seconds;
    made.bytes = QFileInfo(path).size();
    // Unset captions count as an empty list here, so a caller that wants a default has to fill it
    // in beforehand.
    made.captionFiles = CaptionWriter::writeBeside(path, CaptionTiming::cues(result->narration),
                                                   options.captions.value_or(QStringList()));
    made.warnings = result->warnings;
    co_return made;
}

} // namespace corvena
