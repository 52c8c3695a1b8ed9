#include "shots_areas.h"
#include "support/ui_world.h"
#include "ui/settings/settings_screen.h"
#include "voice/voice_settings.h"

namespace corvena::shots {

namespace {

struct Settings {
    test::UiWorld world;
    std::unique_ptr<ShellState> shell;
    std::unique_ptr<SettingsScreen> screen;
};

Shot settingsShot(QString name, bool verified, bool elevenLabs) {
    return Shot{
        .name = std::move(name),
        .size = {1280, 1500},
        .build = [verified, elevenLabs](std::shared_ptr<void>& holder) -> QWidget* {
            auto state = std::make_shared<Settings>();
            holder = state;
            state->shell = state->world.shell(test::UiWorld::account(verified));
            if (elevenLabs) {
                VoiceSettings& voice = state->shell->voiceSettings();
                voice.load();
                voice.setSource(QStringLiteral("elevenlabs"));
                voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_live_51f0c2e9"));
            }
            state->screen = std::make_unique<SettingsScreen>(*state->shell, state->world.context());
            return state->screen.get();
        }};
}

} // namespace

void addSettingsShots(ShotSheet& sheet) {
    sheet.add(settingsShot(QStringLiteral("settings-verified"), true, false));
    sheet.add(settingsShot(QStringLiteral("settings-unverified"), false, false));
    sheet.add(settingsShot(QStringLiteral("settings-elevenlabs-key"), true, true));
}

} // namespace corvena::shots
