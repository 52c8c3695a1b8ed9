/*
 * Holds a fixed table of ten tools and services that the program can show, each with a capability,
 * a place where it runs, a status and a short detail. The data is plain constants, shared by every
 * file that includes the header. Rows of one capability stand next to each other, so a reader that
 * walks the array meets the groups in the order Composition, Voiceover, Image, Video, Agent.
 */
#pragma once

#include <QString>

#include <array>

namespace corvena {

enum class ProviderKind { local, cloud };

// No row in the table below carries configured; the rows use only available and unavailable.
enum class ProviderStatus { configured, available, unavailable };

// One row of the fixed provider catalogue. Statuses come from the table, not from a probe.
struct ProviderEntry {
    QString name;
    QString capability;
    ProviderKind kind;
    ProviderStatus status;
    // For the cloud rows this is the name of a key, never its value; FLUX and Seedance both show
    // FAL_KEY.
    QString detail;
};

// In display order; the order also fixes the order of the capability groups.
inline const std::array<ProviderEntry, 10> providerCatalogue{{
    {QStringLiteral("Remotion"), QStringLiteral("Composition"), ProviderKind::local,
     ProviderStatus::available, QStringLiteral("Node runtime")},
    {QStringLiteral("FFmpeg"), QStringLiteral("Composition"), ProviderKind::local,
     ProviderStatus::available, QStringLiteral("system binary")},
    {QStringLiteral("System Voice"), QStringLiteral("Voiceover"), ProviderKind::local,
     ProviderStatus::available, QStringLiteral("macOS say · :8765")},
    {QStringLiteral("Piper"), QStringLiteral("Voiceover"), ProviderKind::local,
     ProviderStatus::available, QStringLiteral("offline TTS")},
    {QStringLiteral("ElevenLabs"), QStringLiteral("Voiceover"), ProviderKind::cloud,
     ProviderStatus::unavailable, QStringLiteral("ELEVENLABS_API_KEY")},
    {QStringLiteral("FLUX"), QStringLiteral("Image"), ProviderKind::cloud,
     ProviderStatus::unavailable, QStringLiteral("FAL_KEY")},
    {QStringLiteral("Local Diffusion"), QStringLiteral("Image"), ProviderKind::local,
     ProviderStatus::unavailable, QStringLiteral("MLX / Metal")},
    {QStringLiteral("Seedance"), QStringLiteral("Video"), ProviderKind::cloud,
     ProviderStatus::unavailable, QStringLiteral("FAL_KEY")},
    {QStringLiteral("Claude"), QStringLiteral("Agent"), ProviderKind::cloud,
     ProviderStatus::unavailable, QStringLiteral("ANTHROPIC_API_KEY")},
    {QStringLiteral("Ollama"), QStringLiteral("Agent"), ProviderKind::local,
     ProviderStatus::unavailable, QStringLiteral("local LLM")},
}};

} // namespace corvena
