/*
 * Both settings report through one observer that captures this object, and told() passes on at
 * most one line per language, either to m_say or into m_waiting until release().
 */
#include "voice_choice_notices.h"

#include "voice/voice_settings.h"

namespace corvena {

VoiceChoiceNotices::VoiceChoiceNotices(VoiceSettings& preview, VoiceSettings& render, Say say)
    : m_preview(preview)
    , m_render(render)
    , m_say(std::move(say)) {
    const auto observer = [this](const VoiceCatalogue::Choice& choice, const QString& line) {
        told(choice.language, line);
    };
    m_preview.setVoiceChoiceObserver(observer);
    m_render.setVoiceChoiceObserver(observer);
}

VoiceChoiceNotices::~VoiceChoiceNotices() {
    // The observer holds a bare pointer to this object, so it must be taken out before the object
    // is gone.
    m_preview.setVoiceChoiceObserver({});
    m_render.setVoiceChoiceObserver({});
}

std::optional<QString> VoiceChoiceNotices::release() {
    m_held = false;
    return std::exchange(m_waiting, std::nullopt);
}

void VoiceChoiceNotices::told(const QString& language, const QString& line) {
    if (m_languages.contains(language))
        return;
    // Recorded before the hold is looked at, so a language reported during a hold counts as told.
    m_languages << language;
    if (m_held) {
        if (!m_waiting)
            m_waiting = line;
        return;
    }
    m_say(line);
}

} // namespace corvena
