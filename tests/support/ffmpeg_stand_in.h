#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

namespace corvena::test {

// The real ffmpeg behind a stand-in first on PATH, which fails the runs a test names: a run
// whose arguments hold $FFMPEG_FAIL_ON exits 1 with "forced failure" (or, with
// FFMPEG_FAIL_QUIETLY=1, exits 0 without writing anything). Every other run is the real tool's.
// PATH is restored when the stand-in goes away.
class FfmpegStandIn {
public:
    explicit FfmpegStandIn(const QString& folder)
        : m_path(qgetenv("PATH")) {
        const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QDir().mkpath(folder);
        QFile script(folder + QStringLiteral("/ffmpeg"));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\n"
                         "if [ -n \"$FFMPEG_FAIL_ON\" ]; then\n"
                         "  case \"$*\" in *\"$FFMPEG_FAIL_ON\"*)\n"
                         "    [ \"$FFMPEG_FAIL_QUIETLY\" = 1 ] && exit 0\n"
                         "    echo 'forced failure' >&2; exit 1;;\n"
                         "  esac\n"
                         "fi\n"
                         "exec '" +
                         QFile::encodeName(real) + "' \"$@\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~FfmpegStandIn() {
        qputenv("PATH", m_path);
        qunsetenv("FFMPEG_FAIL_ON");
        qunsetenv("FFMPEG_FAIL_QUIETLY");
    }
    FfmpegStandIn(const FfmpegStandIn&) = delete;
    FfmpegStandIn& operator=(const FfmpegStandIn&) = delete;

    // Runs whose arguments hold `text` fail from now on; an empty text fails none.
    static void failOn(const QString& text, bool quietly = false) {
        qputenv("FFMPEG_FAIL_ON", text.toUtf8());
        qputenv("FFMPEG_FAIL_QUIETLY", quietly ? "1" : "0");
    }

private:
    QByteArray m_path;
};

} // namespace corvena::test
