// How long consecutive scenes cross-fade in every renderer and in the preview: half the shortest
// scene less 0.05 s, never under 0.1 s nor over 0.5 s.
#include "render/scene_timing.h"

#include <QTest>

using namespace corvena;

class TestSceneTiming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void crossfadesFollowTheShortestScene_data() {
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<double>("crossfade");
        QTest::newRow("a very short scene: the floor") << QList<double>{0.2, 4} << 0.1;
        QTest::newRow("a short scene: half of it less 0.05") << QList<double>{0.8, 4} << 0.35;
        QTest::newRow("the shortest decides, wherever it is") << QList<double>{4, 0.8, 5} << 0.35;
        QTest::newRow("long scenes: the cap") << QList<double>{4, 4} << 0.5;
    }
    void crossfadesFollowTheShortestScene() {
        QFETCH(QList<double>, durations);
        QFETCH(double, crossfade);
        QCOMPARE(timing::crossfadeLength(durations), crossfade);
    }
};

QTEST_GUILESS_MAIN(TestSceneTiming)
#include "tst_scene_timing.moc"
