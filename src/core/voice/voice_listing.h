#pragma once

#include "json/json_fields.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace corvena {

class VoiceSettings;

// The voices a render's voice option takes: those of the selected voice source, each with the
// language it speaks when the source tells it (the system voices).
struct VoiceListing {
    struct Voice {
        QString name;
        QString language; // a language tag ("en-us"), "" when unknown
    };
    QString source; // the source's id ("system", "elevenlabs")
    QString label;  // its name for people
    QList<Voice> voices;

    // Throws the source's failure; an empty list of the system source says espeak-ng lists none.
    static QCoro::Task<VoiceListing> of(VoiceSettings& settings);

    // {"source", "label", "voices": [{"name", "language"?}]}
    Json toJson() const;
};

} // namespace corvena
