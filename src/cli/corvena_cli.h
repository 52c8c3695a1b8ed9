#pragma once

#include "command_options.h"
#include "command_table.h"
#include "jobs/video_maker.h"
#include "json/json_fields.h"
#include "models/scene.h"
#include "progress_line.h"

#include <QList>
#include <QStringList>
#include <QTextStream>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

class AgentService;
class MediaSettings;
class Preferences;
class RenderClient;
class SecretBox;
class SecretInput;
class VoiceSettings;

// Why a video cannot be written to output, or none: it must be a regular file or not exist yet,
// not be one of the inputs, not lie in the render folder, and its folder must be writable. The
// caption files of `captionFormats` beside it must be neither the video nor an input.
std::optional<QString> outputProblem(const QString& output, const QStringList& inputs,
                                     const QString& renderDir,
                                     const QStringList& captionFormats = {});

// The corvena command line: the product's main job without the window. Exit codes: 0 done,
// 1 failed ("error: {message}" on the error stream), 2 usage. Standard output holds only the
// results (JSON); progress and summaries go to the error stream.
class CorvenaCli {
public:
    struct Services {
        AgentService& agent;
        RenderClient& render;
        VoiceSettings& voice;
        MediaSettings& media;
        SecretBox& secrets;
        SecretInput& secretInput;
        Preferences& preferences; // corvena serve's settings
    };

    // errIsTerminal: progress is one line rewritten in place instead of a line per step.
    CorvenaCli(Services services, QTextStream& out, QTextStream& err, bool errIsTerminal = false);
    ~CorvenaCli();
    CorvenaCli(const CorvenaCli&) = delete;
    CorvenaCli& operator=(const CorvenaCli&) = delete;

    QCoro::Task<int> run(QStringList arguments);

    static QString usage();
    // The commands, and the verbs of `corvena settings`, in the order the help lists them.
    static const QList<CommandRow>& commands();
    static const QList<SettingRow>& settingRows();
    // The command of that name; none for an unknown one.
    static const CommandRow* command(const QString& name);

    // A signal is ending the process: a command that runs jobs (mcp) ends them as interrupted
    // before its tools are stopped.
    void interrupted() {
        if (m_onInterrupt)
            m_onInterrupt();
    }

    // What a command's arguments set, read by the option table (command_options.h). Captions
    // unset: none for render, both for make.
    using Options = CommandOptions;

private:
    // The agent's plan, or the sample plan when asked for and the agent gives none. Throws
    // with the message to show otherwise.
    QCoro::Task<QList<Scene>> planFor(QString brief, bool sample, QString language);
    // Renders the request and copies the video to output; the JSON object that reports it.
    // Throws with the message to show.
    QCoro::Task<Json> renderTo(Json request, QString output, Options options);
    // Why the --music file cannot be used; nullopt when it can (or none was given).
    QCoro::Task<std::optional<QString>> musicProblem(Options options);
    QCoro::Task<int> plan(QStringList arguments);
    QCoro::Task<int> render(QStringList arguments);
    QCoro::Task<int> make(QStringList arguments);
    // make --from FILE -o DIR: one video per brief, a summary line each, exit 1 when any failed.
    QCoro::Task<int> makeBatch(Options options);
    // The Model Context Protocol server on standard input and output, until the input ends.
    QCoro::Task<int> mcp(QStringList arguments);
    // The voices of the selected source as JSON.
    QCoro::Task<int> voices(QStringList arguments);
    // Runs a settings command, then passes on the key store's warnings.
    int settings(const QStringList& arguments);
    int settingsCommand(const QStringList& arguments);
    // set serve-port|serve-concurrency N, within the bounds.
    int setServeSetting(const QStringList& arguments, const QString& key, int highest,
                        const QString& problem);
    int printServeSetting(const QString& key, const QString& fallback);
    // get serve-database: the store's address without its password; set serve-database.
    int printServeDatabase();
    int setServeDatabase(const QStringList& arguments);
    // The key of "set voice-key|image-key SOURCE [KEY|-]": the argument, else a line of standard
    // input; none when standard input gives none.
    std::optional<QString> keyArgument(const QStringList& arguments);
    int usageError(const QString& message);
    int failure(const QString& message);
    // A source name outside the catalogue: the message with the list, exit code 2.
    int sourceError(const QString& message);

    Services m_services;
    VideoMaker m_maker;
    QTextStream& m_out;
    QTextStream& m_err;
    ProgressLine m_progress;
    bool m_warnedFallback = false;
    std::function<void()> m_onInterrupt;
    QStringList m_toldLanguages; // the languages whose voice choice has been warned about
};

} // namespace corvena
