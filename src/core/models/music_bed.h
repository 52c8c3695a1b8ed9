#pragma once

#include <QString>

namespace corvena {

// A project's music: a local audio file under the narration, at a level against the voice.
struct MusicBed {
    static constexpr double defaultLevel = -18; // dB under the voice while it speaks
    static constexpr double minimumLevel = -40;
    static constexpr double maximumLevel = 0;

    QString path;
    double levelDb = defaultLevel;
    bool enabled = true;

    bool operator==(const MusicBed&) const = default;
};

} // namespace corvena
