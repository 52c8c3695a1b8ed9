#pragma once

#include <QString>

#include <array>

namespace corvena {

// One media capability, ready or on the roadmap.
struct Capability {
    QString name;
    int ready;
    int readyMirror; // equal to ready in every row; no view reads it
    QString description;
    bool onDevice;

    bool isReady() const { return ready >= 1; }
};

inline const std::array<Capability, 5> capabilities{{
    {QStringLiteral("Composition"), 1, 1, QStringLiteral("ffmpeg · on-device"), true},
    {QStringLiteral("Voiceover"), 1, 1, QStringLiteral("macOS say · on-device"), true},
    {QStringLiteral("Image"), 0, 0, QStringLiteral("roadmap"), false},
    {QStringLiteral("Video"), 0, 0, QStringLiteral("roadmap"), false},
    // A bed of the user's own audio file, mixed under the narration by the native renderer.
    {QStringLiteral("Music"), 1, 1, QStringLiteral("your audio file · on-device"), true},
}};

} // namespace corvena
