/*
 * Builds the pictures of the settings screen for accounts verified or not and for the states of
 * the voice card. Each build function creates a Settings bundle, hands it to the holder so that it
 * outlives the call, brings the voice settings into the wanted state and creates the screen last.
 * The local voice shots also run a test server and wait in their ready check until its voices are
 * listed.
 */
#include "platform/secret_box.h"
#include "shots_areas.h"
#include "support/test_http_server.h"
#include "support/ui_world.h"
#include "ui/settings/settings_screen.h"
#include "voice/voice_settings.h"

#include <QLabel>
#include <QScrollArea>

namespace corvena::shots {

namespace {

// Members are destroyed in reverse order: the screen goes first, then the shell it shows, then the
// world and the voice server beneath them.
struct Settings {
    test::TestHttpServer voiceServer;
    test::UiWorld world;
    std::unique_ptr<ShellState> shell;
    std::unique_ptr<SettingsScreen> screen;
};

// What the voice card holds: the system voice, an ElevenLabs key, or ElevenLabs keys stored
// with a key file that is gone.
enum class Voice { system, elevenLabsKey, unreadableKey };

Shot settingsShot(QString name, bool verified, Voice voiceState) {
    return Shot{
        .name = std::move(name),
        .size = {1280, 1500},
        .build = [verified, voiceState](std::shared_ptr<void>& holder) -> QWidget* {
            auto state = std::make_shared<Settings>();
            holder = state;
            state->shell = state->world.shell(test::UiWorld::account(verified));
            if (voiceState == Voice::unreadableKey) {
                // Protects the stored keys with a key file of its own, so the world's own secret
                // box cannot open them. The value is in the preferences before load() runs below.
                SecretBox lost(state->world.env.root() + QStringLiteral("/lost.key"));
                state->world.services->preferences().setValue(
                    QStringLiteral("voice_keys"),
                    lost.protect(QStringLiteral(R"({"elevenlabs": "sk_live_51f0c2e9"})")));
            }
            if (voiceState != Voice::system) {
                VoiceSettings& voice = state->shell->voiceSettings();
                // Loading comes first, so that it cannot replace the source and key set after it.
                voice.load();
                voice.setSource(QStringLiteral("elevenlabs"));
                if (voiceState == Voice::elevenLabsKey)
                    voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_live_51f0c2e9"));
            }
            state->screen = std::make_unique<SettingsScreen>(*state->shell, state->world.context());
            // The holder's state keeps ownership; the caller gets a plain pointer.
            return state->screen.get();
        }};
}

// The local voice server chosen, its address saved and its voices listed, at the window's
// smallest sizes: the voice card scrolled into view.
Shot localVoiceShot(QString name, QSize size) {
    return Shot{
        .name = std::move(name),
        .size = size,
        .build = [](std::shared_ptr<void>& holder) -> QWidget* {
            auto state = std::make_shared<Settings>();
            holder = state;
            // Answered before the address is set, so a request for the voices finds its reply.
            state->voiceServer.answer(
                "/v1/audio/voices",
                test::TestHttpServer::json(
                    200, R"({"voices": ["af_heart", "af_bella", "am_michael", "bf_emma", )"
                         R"("bm_george", "ef_dora", "ff_siwis", "jf_alpha", "zf_xiaobei"]})"));
            state->shell = state->world.shell(test::UiWorld::account(true));
            VoiceSettings& voice = state->shell->voiceSettings();
            voice.load();
            voice.setSource(QStringLiteral("local"));
            voice.setServerAddress(state->voiceServer.baseUrl().toString());
            state->screen = std::make_unique<SettingsScreen>(*state->shell, state->world.context());
            return state->screen.get();
        },
        .ready =
            [](QWidget& view) {
                // Not ready until the label exists and its text begins with a digit.
                auto* voices = view.findChild<QLabel*>(QStringLiteral("serverVoices"));
                if (!voices || !voices->text().front().isDigit())
                    return false;
                auto* scroll = view.findChild<QScrollArea*>();
                auto* card = view.findChild<QWidget*>(QStringLiteral("voiceCard"));
                // Scrolling is left to the check that succeeds, when the list has given the card
                // its content. A view without these widgets still counts as ready.
                if (scroll && card)
                    scroll->ensureWidgetVisible(card, 0, 16);
                return true;
            },
    };
}

} // namespace

void addSettingsShots(ShotSheet& sheet) {
    sheet.add(settingsShot(QStringLiteral("settings-verified"), true, Voice::system));
    sheet.add(settingsShot(QStringLiteral("settings-unverified"), false, Voice::system));
    sheet.add(settingsShot(QStringLiteral("settings-elevenlabs-key"), true, Voice::elevenLabsKey));
    sheet.add(settingsShot(QStringLiteral("settings-unreadable-key"), true, Voice::unreadableKey));
    // These windows are 820 and 700 high against 1500 for the shots above, hence the scrolling.
    sheet.add(localVoiceShot(QStringLiteral("settings-local-voice"), {1280, 820}));
    sheet.add(localVoiceShot(QStringLiteral("settings-local-voice-small"), {1366, 700}));
}

} // namespace corvena::shots
