#pragma once

#include <QList>
#include <QtGlobal>

namespace corvena {

// One word of a narration as the voice said it: where it starts in the text (an index into the
// spoken text, in QString units) and when it is heard in the clip (seconds from its start).
struct SpokenWord {
    qsizetype position = 0;
    double start = 0;
    double end = 0;
};

using SpokenWords = QList<SpokenWord>;

} // namespace corvena
