#include "espeak_library.h"

#include "platform/errors.h"

#include <QFuture>
#include <QPromise>
#include <QtEndian>
#include <qcoro/qcorofuture.h>

#include <espeak-ng/speak_lib.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvena {

namespace {

// The library's own state is process-wide, so its guard is too.
std::mutex libraryLock;
int librarySampleRate = 0;

// What one synthesis hears; reached by the callback while the lock is held.
struct Collected {
    std::vector<short> samples;
    std::vector<std::pair<int, int>> words; // 1-based character position, first sample
};
Collected* collecting = nullptr;

int collect(short* wav, int count, espeak_EVENT* events) {
    if (wav && count > 0)
        collecting->samples.insert(collecting->samples.end(), wav, wav + count);
    for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED;
         ++event) {
        // The library also ends a text with a word of no length: no word is said there.
        if (event->type == espeakEVENT_WORD && event->length > 0)
            collecting->words.emplace_back(event->text_position, event->sample);
    }
    return 0;
}

// silencedetect's -35 dB, as a 16-bit sample: a quieter sample is not heard as speech.
constexpr int heard = 583;

// The QString index of each code point of the text, and one past the end.
std::vector<qsizetype> codePointIndices(const QString& text) {
    std::vector<qsizetype> indices;
    for (qsizetype i = 0; i < text.size(); ++i) {
        indices.push_back(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            ++i;
    }
    indices.push_back(text.size());
    return indices;
}

// The last pause of at least 50 ms inside [from, to): its first quiet sample and the first
// loud one after it; none when there is no such pause.
std::optional<std::pair<qsizetype, qsizetype>> lastPause(const std::vector<short>& samples,
                                                         qsizetype from, qsizetype to, int rate) {
    const qsizetype shortest = rate / 20;
    qsizetype quiet = 0;
    for (qsizetype i = to - 1; i >= from; --i) {
        if (std::abs(samples[std::size_t(i)]) < heard) {
            ++quiet;
            continue;
        }
        if (quiet >= shortest)
            return std::make_pair(i + 1, i + 1 + quiet);
        quiet = 0;
    }
    return std::nullopt;
}

// Each word's start and end where its audio is heard: between its event and the next word's.
// A sentence's first word may sound before its event: speech that runs up to the next event
// after a pause is the next word's.
SpokenWords timedWords(const Collected& collected, const QString& text, int rate) {
    const std::vector<qsizetype> indices = codePointIndices(text);
    const auto total = qsizetype(collected.samples.size());
    const std::vector<short>& samples = collected.samples;
    SpokenWords words;
    // Where the next word's audio starts: its event, or the end of the pause before it when the
    // word before ran up to that event.
    qsizetype from = collected.words.empty()
                         ? 0
                         : std::clamp<qsizetype>(collected.words.front().second, 0, total);
    for (std::size_t i = 0; i < collected.words.size(); ++i) {
        qsizetype to = i + 1 < collected.words.size()
                           ? std::clamp<qsizetype>(collected.words[i + 1].second, from, total)
                           : total;
        qsizetype first = from;
        while (first < to && std::abs(samples[std::size_t(first)]) < heard)
            ++first;
        qsizetype last = to;
        while (last > first && std::abs(samples[std::size_t(last - 1)]) < heard)
            --last;
        qsizetype next = to;
        if (i + 1 < collected.words.size() && last + rate / 100 >= to) {
            if (const auto pause = lastPause(samples, first, last, rate)) {
                last = pause->first;
                next = pause->second;
            }
        }
        if (first == to)
            first = last = from; // a word the voice left silent
        const auto character = std::size_t(std::max(collected.words[i].first - 1, 0));
        SpokenWord word;
        word.position = indices[std::min(character, indices.size() - 1)];
        word.start = double(first) / rate;
        word.end = double(last) / rate;
        from = next;
        if (!words.isEmpty() && word.position <= words.last().position)
            continue; // the library told the same word twice
        words << word;
    }
    return words;
}

struct Outcome {
    EspeakLibrary::Speech speech;
    QString error;
};

} // namespace

double EspeakLibrary::Speech::seconds() const {
    return sampleRate > 0 ? double(samples.size() / 2) / sampleRate : 0.0;
}

EspeakLibrary::EspeakLibrary() {
    m_worker.setMaxThreadCount(1);
}

EspeakLibrary::~EspeakLibrary() {
    m_worker.waitForDone();
}

EspeakLibrary::Speech EspeakLibrary::speakNow(const QString& text, const QString& voice) {
    const std::lock_guard<std::mutex> held(libraryLock);
    if (librarySampleRate <= 0) {
        librarySampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (librarySampleRate <= 0)
            throw VoiceException(
                QStringLiteral("System voice failed: espeak-ng's data is missing"));
    }
    const QByteArray name = (voice.isEmpty() ? QStringLiteral("en") : voice).toUtf8();
    if (espeak_SetVoiceByName(name.constData()) != EE_OK)
        throw VoiceException(
            QStringLiteral("System voice failed: the voice %1 does not exist").arg(voice));
    Collected collected;
    collecting = &collected;
    espeak_SetSynthCallback(collect);
    const QByteArray utf8 = text.toUtf8();
    // The command's own flags: a pause after the text, as `espeak-ng -f` gives.
    const espeak_ERROR synthesised =
        espeak_Synth(utf8.constData(), std::size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    espeak_Synchronize();
    collecting = nullptr;
    if (synthesised != EE_OK)
        throw VoiceException(QStringLiteral("System voice failed: espeak-ng could not speak"));

    Speech speech;
    speech.sampleRate = librarySampleRate;
    speech.words = timedWords(collected, text, librarySampleRate);
    speech.samples.resize(qsizetype(collected.samples.size() * sizeof(short)));
    for (std::size_t i = 0; i < collected.samples.size(); ++i)
        qToLittleEndian<qint16>(collected.samples[i], speech.samples.data() + 2 * i);
    return speech;
}

QCoro::Task<EspeakLibrary::Speech> EspeakLibrary::speak(QString text, QString voice) {
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    m_worker.start([promise, text, voice] {
        Outcome outcome;
        try {
            outcome.speech = speakNow(text, voice);
        } catch (const ServiceError& error) {
            outcome.error = error.message();
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    // Only locals after this wait: the library object may be gone by then.
    const Outcome outcome = co_await future;
    if (!outcome.error.isEmpty())
        throw VoiceException(outcome.error);
    co_return outcome.speech;
}

QByteArray EspeakLibrary::wav(const Speech& speech) {
    QByteArray file(44, '\0');
    char* header = file.data();
    const auto dataBytes = quint32(speech.samples.size());
    const auto rate = quint32(speech.sampleRate);
    std::memcpy(header, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, header + 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, header + 16);
    qToLittleEndian<quint16>(1, header + 20); // PCM
    qToLittleEndian<quint16>(1, header + 22); // mono
    qToLittleEndian<quint32>(rate, header + 24);
    qToLittleEndian<quint32>(rate * 2, header + 28);
    qToLittleEndian<quint16>(2, header + 32);
    qToLittleEndian<quint16>(16, header + 34);
    std::memcpy(header + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, header + 40);
    return file + speech.samples;
}

} // namespace corvena
