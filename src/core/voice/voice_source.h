#pragma once

#include "spoken_word.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class CommandRunner;

struct VoiceClip {
    QString path;
    QString voice; // "" for the system default voice
    qint64 bytes = 0;
    double seconds = 0;
    // When the voice said each word, where the source tells it; empty where it does not.
    SpokenWords words;
};

// Turns a text into an audio file and lists the voices it offers.
class VoiceSource {
public:
    virtual ~VoiceSource() = default;

    virtual QString id() const = 0;
    virtual QString label() const = 0;
    virtual QString keyHint() const = 0;
    virtual bool needsKey() const = 0;
    // Whether its clips carry their words' times; a source that gives none is spoken sentence
    // by sentence, so each sentence's edges can be measured.
    virtual bool timesWords() const = 0;

    virtual QCoro::Task<QStringList> voices(CommandRunner& runner, QString key) = 0;
    // None for a blank text; the file is basePath plus the source's extension.
    virtual QCoro::Task<std::optional<VoiceClip>> synthesize(CommandRunner& runner, QString text,
                                                             QString basePath,
                                                             std::optional<QString> voice,
                                                             QString key) = 0;
};

} // namespace corvena
