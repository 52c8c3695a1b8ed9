#pragma once

#include "spoken_word.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

namespace corvena {

// espeak-ng's library, which says when it speaks each word: one synchronous synthesis gives the
// samples and a word event (text position, sample) for every word. The library keeps global
// state, so every synthesis in the process takes one lock; each runs on this object's worker
// thread, never on the caller's.
class EspeakLibrary {
public:
    struct Speech {
        QByteArray samples; // 16-bit signed mono, little-endian as a WAV file holds them
        int sampleRate = 0;
        SpokenWords words; // in the order spoken, timed by the audio heard between events
        double seconds() const;
    };

    EspeakLibrary();
    ~EspeakLibrary();

    // Throws VoiceException when the library cannot start or does not know the voice ("" is
    // espeak-ng's default).
    QCoro::Task<Speech> speak(QString text, QString voice);
    // The same, on the calling thread.
    static Speech speakNow(const QString& text, const QString& voice);

    // A WAV file (RIFF, PCM) of the speech.
    static QByteArray wav(const Speech& speech);

private:
    QThreadPool m_worker;
};

} // namespace corvena
