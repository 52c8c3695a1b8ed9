#pragma once

#include "native/native_renderer.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <cmath>

namespace corvena::test {

// The native renderer over the real tools, wired as the programs wire it: isolated stores, the
// system voice, and a render client that was handed the native renderer.
struct NativeWorld {
    IsolatedStores stores;
    SystemCommandRunner runner;
    VoiceSettings voice{stores.preferences, stores.secrets, runner};
    Http http;
    NativeRenderer native{runner, http};
    RenderClient client{runner, voice, PlatformProfile::host(), QStringList(), &native};

    // A path in the test's own folder.
    QString file(const QString& name) const { return stores.env.root() + QLatin1Char('/') + name; }

    // Frame `index` of an encoded video, decoded by ffmpeg (scaled to `scale` when given); a null
    // image when it cannot be had.
    QImage frameOf(const QString& video, int index, QSize scale = {}) const {
        const QString png = file(QStringLiteral("frame-%1.png").arg(index));
        QString filters = QStringLiteral("select=eq(n\\,%1)").arg(index);
        if (!scale.isEmpty())
            filters += QStringLiteral(",scale=%1:%2").arg(scale.width()).arg(scale.height());
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-i", video, "-vf", filters, "-frames:v", "1", png});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }
};

// The mean difference per channel of two images of one size, 0 to 255.
inline double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                   std::abs(p.blue() - q.blue());
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace corvena::test
