// make --from: a batch of briefs, one video each.
#include "app/derive_name.h"
#include "corvena_cli.h"
#include "json/json_fields.h"
#include "platform/errors.h"
#include "render/render_request.h"
#include "render/safe_name.h"
#include "runtimes/render_client.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace corvena {

namespace {

// The briefs of a batch file: one per line, trimmed, empty lines left out.
QStringList readBriefs(const QByteArray& text) {
    QStringList briefs;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString brief = line.trimmed();
        if (!brief.isEmpty())
            briefs << brief;
    }
    return briefs;
}

// The safe name of the brief's project name; a name taken earlier in the same batch gets "-2",
// "-3", … so no video of the batch replaces another.
QString uniqueName(const QString& brief, QSet<QString>& taken) {
    const QString name = safeName(deriveName(brief));
    QString chosen = name;
    for (int n = 2; taken.contains(chosen); ++n)
        chosen = name.chopped(4) + QStringLiteral("-%1.mp4").arg(n);
    taken.insert(chosen);
    return chosen;
}

} // namespace

QCoro::Task<int> CorvenaCli::makeBatch(Options options) {
    QFile file(options.from);
    if (!file.open(QIODevice::ReadOnly))
        co_return failure(QStringLiteral("cannot read %1").arg(options.from));
    const QStringList briefs = readBriefs(file.readAll());
    if (briefs.isEmpty())
        co_return failure(QStringLiteral("%1 holds no briefs").arg(options.from));
    const std::optional<QString> musicTrouble = co_await musicProblem(options);
    if (musicTrouble)
        co_return failure(*musicTrouble);
    const QString dir = QDir(options.output).absolutePath();
    if (!QDir().mkpath(dir))
        co_return failure(QStringLiteral("cannot create the folder %1").arg(dir));

    const int count = int(briefs.size());
    int failed = 0;
    QSet<QString> taken;
    for (int k = 0; k < count; ++k) {
        const QString& brief = briefs[k];
        const QString output = dir + QLatin1Char('/') + uniqueName(brief, taken);
        m_progress.print(QStringLiteral("Video %1 of %2: %3").arg(k + 1).arg(count).arg(brief));
        // Before the plan, so a video that could not be written costs no agent or render time.
        if (const auto problem =
                outputProblem(output, {options.from}, m_services.render.renderDir(),
                              options.captions.value_or(QStringList()))) {
            ++failed;
            m_progress.print(QStringLiteral("failed: %1: %2").arg(brief, *problem));
            continue;
        }
        try {
            const QList<Scene> scenes = co_await planFor(brief, options.sample, options.language);
            Json request = renderRequest(scenes);
            const Json rendered = co_await renderTo(std::move(request), output, options);
            Json printed = Json::object();
            printed["brief"] = json::toStd(brief);
            printed.update(rendered);
            m_out << json::toQString(printed.dump()) << "\n";
            m_out.flush();
            m_progress.print(QStringLiteral("ok: %1").arg(output));
        } catch (const std::exception& error) {
            ++failed;
            m_progress.print(QStringLiteral("failed: %1: %2").arg(brief, describeFailure(error)));
        }
    }
    m_progress.print(QStringLiteral("%1 of %2 videos made").arg(count - failed).arg(count));
    co_return failed > 0 ? 1 : 0;
}

} // namespace corvena
