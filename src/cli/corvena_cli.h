#pragma once

#include "models/scene.h"

#include <QList>
#include <QStringList>
#include <QTextStream>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class AgentService;
class MediaSettings;
class NativeRenderer;
class RenderClient;
class SecretBox;
class SecretInput;
class VoiceSettings;

// The corvena command line: the product's main job without the window. Exit codes: 0 done,
// 1 failed ("error: {message}" on the error stream), 2 usage.
class CorvenaCli {
public:
    struct Services {
        AgentService& agent;
        RenderClient& render;
        VoiceSettings& voice;
        MediaSettings& media;
        SecretBox& secrets;
        SecretInput& secretInput;
        NativeRenderer& native;
    };

    CorvenaCli(Services services, QTextStream& out, QTextStream& err);
    ~CorvenaCli();
    CorvenaCli(const CorvenaCli&) = delete;
    CorvenaCli& operator=(const CorvenaCli&) = delete;

    QCoro::Task<int> run(QStringList arguments);

    static QString usage();

private:
    // The agent's plan, the sample plan when asked for and the agent gives none, or none after
    // reporting the failure.
    QCoro::Task<std::optional<QList<Scene>>> planFor(QString brief, bool sample);
    QCoro::Task<int> plan(QStringList arguments);
    QCoro::Task<int> render(QStringList arguments);
    QCoro::Task<int> make(QStringList arguments);
    // Runs a settings command, then passes on the key store's warnings.
    int settings(const QStringList& arguments);
    int settingsCommand(const QStringList& arguments);
    // The key of "set voice-key|image-key SOURCE [KEY|-]": the argument, else a line of standard
    // input; none when standard input gives none.
    std::optional<QString> keyArgument(const QStringList& arguments);
    int usageError(const QString& message);
    int failure(const QString& message);

    Services m_services;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_warnedFallback = false;
};

} // namespace corvena
