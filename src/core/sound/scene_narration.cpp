/*
 * Turns each scene's text into speech and that speech into the scene's timing. narrateScene has
 * the text spoken, as one utterance or through SentenceNarration, and derives the lead and length
 * from the measured clip. narrationSpans later takes the finished scenes and places their speech
 * along the whole video.
 */
#include "scene_narration.h"

#include "language/text_language.h"
#include "render/render_job.h"
#include "render/scene_timing.h"
#include "sentence_narration.h"
#include "voice/voice_settings.h"

#include <algorithm>

namespace corvena {

QCoro::Task<SceneNarration> narrateScene(RenderJob& job, RenderScene scene, QString basePath,
                                         int index, bool crossfades) {
    // Registered before any synthesis, so the job already knows the base path if the voice fails
    // or the render is cancelled midway.
    job.files().addNarration(basePath);
    QStringList parts;
    for (const QString& part : {scene.headline, scene.subtitle}) {
        if (!part.isEmpty())
            parts << part;
    }
    SceneNarration narrated;
    narrated.text = TextLanguage::joinSentences(parts);
    if (!narrated.text.isEmpty()) {
        job.checkGoing();
        VoiceSettings& voice = job.voiceSettings();
        voice.load();
        // One voice for the whole video: a failing source fails the scene, and the render
        // narrates every scene again in the system voice.
        const bool systemOnly = job.voiceFellBack();
        if (voice.speaking(systemOnly).timesWords()) {
            VoiceSettings::Piece whole;
            whole.narration = narrated.text;
            whole.fallsBack = false;
            whole.systemOnly = systemOnly;
            whole.timed = true;
            // Named locals: GCC 12 destroys temporaries inside a co_await expression twice.
            QString text = narrated.text;
            QString base = basePath;
            QString chosen = systemOnly ? QString() : job.voice();
            const std::optional<VoiceClip> clip = co_await voice.synthesize(
                std::move(text), std::move(base), std::move(chosen), std::move(whole));
            // Without a clip, spoken stays 0 and the scene is timed below as a silent one.
            if (clip) {
                narrated.clip = clip->path;
                narrated.spoken = clip->seconds;
                narrated.words = clip->words;
            }
        } else {
            SentenceNarration sentences(voice, job.runner());
            QString text = narrated.text;
            QString base = basePath;
            QString chosen = systemOnly ? QString() : job.voice();
            const NarrationSpeech speech = co_await sentences.speak(
                std::move(text), std::move(base), std::move(chosen), false, systemOnly);
            narrated.clip = speech.clip;
            narrated.spoken = speech.seconds;
            narrated.words = speech.words;
        }
        job.checkGoing();
    }
    // Of three crossfaded scenes, the first is only followed, the second is both later and
    // followed, and the third is only later.
    const bool later = crossfades && index > 0;
    const bool followed = crossfades && index + 1 < job.sceneCount();
    const double tail = followed ? std::max(0.3, timing::sceneCrossfade) : 0.3;
    // A scene without a clip keeps a lead of 0, as it has no first syllable to hold back.
    if (narrated.clip && later)
        narrated.lead = timing::sceneCrossfade;
    // Without crossfades, a scene of 4 s with 5 s of speech lasts 5 + 0.3 = 5.3 s, and a silent
    // scene of 1 s is raised to 1.5 s.
    narrated.length = std::max(
        {scene.seconds, narrated.clip ? narrated.lead + narrated.spoken + tail : 0.0, 1.5});
    co_return narrated;
}

QCoro::Task<void> prepareNarration(RenderJob& job) {
    VoiceSettings& voice = job.voiceSettings();
    voice.load();
    try {
        co_await voice.catalogue();
    } catch (const std::exception&) {
        // The first scene's narration meets the same failure and says it.
    }
}

QList<NarrationSpan> narrationSpans(const QList<SceneNarration>& scenes,
                                    const QList<double>& durations, double crossfade) {
    QStringList texts;
    QList<double> spoken;
    for (const SceneNarration& scene : scenes) {
        texts << scene.text;
        spoken << scene.spoken;
    }
    // Entries are matched by position, so scenes and durations must be in the same order.
    // CaptionTiming is given neither leads nor words; they are filled in afterwards, and
    // FinishedMix adds the lead to a span's start to find where speech begins.
    QList<NarrationSpan> spans = CaptionTiming::spans(texts, spoken, durations, crossfade);
    // Bounded by both lists, so a differing number of spans cannot index past the scenes.
    for (qsizetype i = 0; i < spans.size() && i < scenes.size(); ++i) {
        spans[i].lead = scenes[i].lead;
        spans[i].words = scenes[i].words;
    }
    return spans;
}

} // namespace corvena
