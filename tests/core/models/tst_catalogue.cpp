/*
 * Pins the built-in tables of providers, capabilities and pipeline stages, and the sample plan.
 * The tests read them directly and share no state, so they can run in any order. Where order
 * matters, names are gathered as the table lists them and compared with the full expected list, so
 * a row added or moved must be changed here too.
 */
#include "models/capability.h"
#include "models/pipeline_stage.h"
#include "models/provider_catalogue.h"
#include "models/sample_plan.h"

#include <QTest>

using namespace corvena;

class TestCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void providersGroupByCapabilityInFirstAppearanceOrder() {
        QStringList groups;
        QList<int> counts;
        for (const ProviderEntry& entry : providerCatalogue) {
            // A new name starts a group. If that name was seen before, its rows are split by
            // another group's.
            if (groups.isEmpty() || groups.last() != entry.capability) {
                QVERIFY2(!groups.contains(entry.capability), "rows of a group are adjacent");
                groups << entry.capability;
                counts << 0;
            }
            ++counts.last();
        }
        QCOMPARE(groups, (QStringList{"Composition", "Voiceover", "Image", "Video", "Agent"}));
        QCOMPARE(counts, (QList<int>{2, 3, 2, 1, 2}));
        for (const ProviderEntry& entry : providerCatalogue)
            QVERIFY(entry.status != ProviderStatus::configured);
    }

    void theReadyCapabilitiesRunOnDevice() {
        QStringList ready;
        for (const Capability& capability : capabilities) {
            // The two fields state the same fact and must be changed together.
            QCOMPARE(capability.readyMirror, capability.ready);
            if (capability.isReady()) {
                ready << capability.name;
                QVERIFY(capability.onDevice);
            }
        }
        QCOMPARE(ready, (QStringList{"Composition", "Voiceover", "Music"}));
    }

    void stageStatusesFollowTheIndex() {
        QStringList names;
        for (qsizetype i = 0; i < qsizetype(pipelineStages.size()); ++i) {
            names << pipelineStages[size_t(i)].name;
            QCOMPARE(pipelineStages[size_t(i)].status, stageStatus(int(i), 2));
        }
        QCOMPARE(names, (QStringList{"idea", "script", "scene_plan", "assets", "edit", "compose",
                                     "publish"}));
        // A stage at the current index is awaiting, and one before it is done.
        QCOMPARE(stageStatus(6, 6), WorkStatus::awaiting);
        QCOMPARE(stageStatus(0, 1), WorkStatus::done);
    }

    void samplePlanRunsEndToEnd() {
        const QList<Scene>& plan = samplePlan();
        QCOMPARE(plan.size(), 5);
        double end = 0;
        for (const Scene& scene : plan) {
            // Each scene starts where the last one ended, so the five cover 0 to 23 seconds
            // without gap or overlap.
            QCOMPARE(scene.startSeconds, end);
            QCOMPARE(scene.isChart(), !scene.chartData.isEmpty());
            QVERIFY(!scene.hasImage() && scene.imageQuery.isEmpty());
            end = scene.endSeconds;
        }
        QCOMPARE(end, 23.0);
        QCOMPARE(plan[2].chartData.first(), (ChartDatum{QStringLiteral("Tokyo"), 37}));
        QCOMPARE(plan[3].accent, 0xFFF59E0Bu);
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
