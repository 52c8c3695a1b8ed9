#pragma once

#include "json/json_fields.h"

#include <QString>

namespace corvena {

// One finished render a project keeps: the studio's own copy of the video (its caption files
// beside it, when it has them) and what it was made with.
struct KeptRender {
    QString path;
    QString format = QStringLiteral("16:9"); // "16:9", "9:16" or "1:1"
    // "none", "files" (SRT and VTT), "burned" or "words" (burned, the spoken word lit)
    QString captions = QStringLiteral("files");
    QString runtime;
    double seconds = 0; // the video's length
    qint64 bytes = 0;
    QString madeAt; // local ISO time

    Json toJson() const;
    // Throws DecodeError when a member has the wrong kind.
    static KeptRender fromJson(const Json& object);

    bool operator==(const KeptRender&) const = default;
};

} // namespace corvena
