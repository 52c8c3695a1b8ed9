/*
 * Adds the pictures of the settings screen: a verified and an unverified account, and the voice
 * card in three states. The build function makes a signed-in shell, puts the voice settings in the
 * wanted state and only then creates the screen, so the screen opens on finished settings. The
 * holder owns the world, shell and screen together until the picture is taken.
 */
#include "platform/secret_box.h"
#include "shots_areas.h"
#include "support/ui_world.h"
#include "ui/settings/settings_screen.h"
#include "voice/voice_settings.h"

namespace corvena::shots {

namespace {

// The screen uses the shell and the shell uses the world, so they are declared in that order and
// destroyed in reverse.
struct Settings {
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
                // Protects the stored keys with a box over its own key file. The preference has to
                // be written before load() below reads the voice settings.
                SecretBox lost(state->world.env.root() + QStringLiteral("/lost.key"));
                state->world.services->preferences().setValue(
                    QStringLiteral("voice_keys"),
                    lost.protect(QStringLiteral(R"({"elevenlabs": "sk_live_51f0c2e9"})")));
            }
            // The system voice is what the shell starts with, so that case needs no steps.
            if (voiceState != Voice::system) {
                VoiceSettings& voice = state->shell->voiceSettings();
                // Loading comes first, so the source and key chosen here are applied on top of
                // what was stored.
                voice.load();
                voice.setSource(QStringLiteral("elevenlabs"));
                // The unreadable case gets no new key, or the picture would show a usable one
                // instead of the stored value that cannot be read.
                if (voiceState == Voice::elevenLabsKey)
                    voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_live_51f0c2e9"));
            }
            state->screen = std::make_unique<SettingsScreen>(*state->shell, state->world.context());
            return state->screen.get();
        }};
}

} // namespace

void addSettingsShots(ShotSheet& sheet) {
    sheet.add(settingsShot(QStringLiteral("settings-verified"), true, Voice::system));
    sheet.add(settingsShot(QStringLiteral("settings-unverified"), false, Voice::system));
    sheet.add(settingsShot(QStringLiteral("settings-elevenlabs-key"), true, Voice::elevenLabsKey));
    sheet.add(settingsShot(QStringLiteral("settings-unreadable-key"), true, Voice::unreadableKey));
}

} // namespace corvena::shots
