// The narration step of the sample plan: every scene's text spoken by the system voice, by
// espeak-ng's command and measured by ffprobe (how a narration was made before), and by its
// library, which gives the length and every word's time itself. Run: ./dev bench
#include "language/text_language.h"
#include "models/sample_plan.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/system_voice_source.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvena;

namespace {

QStringList sampleNarrations() {
    QStringList texts;
    for (const Scene& scene : samplePlan())
        texts << TextLanguage::joinSentences({scene.headline, scene.subtitle});
    return texts;
}

void narrateTheSamplePlan(benchmark::State& state, bool timed) {
    QTemporaryDir folder;
    SystemCommandRunner runner;
    SystemVoiceSource voice;
    const QStringList texts = sampleNarrations();
    double seconds = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString base = folder.path() + QStringLiteral("/narr_%1").arg(i);
            const std::optional<VoiceClip> clip =
                timed ? test::waitFor(voice.synthesizeTimed(runner, texts[i], base, std::nullopt))
                      : test::waitFor(voice.synthesize(runner, texts[i], base, std::nullopt, {}));
            seconds = clip ? clip->seconds : 0;
        }
    }
    state.counters["last_clip_s"] = seconds;
}

void byTheCommand(benchmark::State& state) {
    narrateTheSamplePlan(state, false);
}
void byTheLibrary(benchmark::State& state) {
    narrateTheSamplePlan(state, true);
}
BENCHMARK(byTheCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(byTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
