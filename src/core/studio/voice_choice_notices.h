#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvena {

class VoiceSettings;

// Tells the user once per language that its scenes are narrated by another voice than the chosen
// one (or that no installed voice speaks it), whichever of the studio's voice settings narrates:
// the preview's or the render's. While held (a preview narration under way, whose own notice
// would replace this one), the first line waits for release.
class VoiceChoiceNotices {
public:
    using Say = std::function<void(const QString& line)>;

    // Observes both settings (they may be one object) until destroyed.
    VoiceChoiceNotices(VoiceSettings& preview, VoiceSettings& render, Say say);
    ~VoiceChoiceNotices();
    VoiceChoiceNotices(const VoiceChoiceNotices&) = delete;
    VoiceChoiceNotices& operator=(const VoiceChoiceNotices&) = delete;

    void hold() { m_held = true; }
    // Ends a hold: the line that waited, if any, for the caller to show.
    std::optional<QString> release();

private:
    void told(const QString& language, const QString& line);

    VoiceSettings& m_preview;
    VoiceSettings& m_render;
    Say m_say;
    QStringList m_languages; // told already
    bool m_held = false;
    std::optional<QString> m_waiting;
};

} // namespace corvena
