#pragma once

#include "native/native_renderer.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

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
};

} // namespace corvena::test
