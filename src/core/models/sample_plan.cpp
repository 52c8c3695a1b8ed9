/*
 * Builds one constant list of five scenes and hands out a reference to it. A small helper fills
 * each scene from literals, and the list is made on the first call and kept until the process
 * ends. The scenes cover 0 to 23 seconds without gaps, each starting where the one before it ends,
 * so a change to one time means changing its neighbour too.
 */
#include "sample_plan.h"

namespace corvena {

namespace {

// Image query and URL are not parameters: they keep their empty defaults, so no sample scene has
// an image. Scenes without a chart leave out the last argument.
Scene makeScene(const char* id, const char* type, const char* title, double start, double end,
                Argb accent, const QString& headline, const QString& subtitle,
                QList<ChartDatum> chartData = {}) {
    Scene scene;
    scene.id = QString::fromUtf8(id);
    scene.type = QString::fromUtf8(type);
    scene.title = QString::fromUtf8(title);
    scene.startSeconds = start;
    scene.endSeconds = end;
    scene.accent = accent;
    scene.headline = headline;
    scene.subtitle = subtitle;
    scene.chartData = std::move(chartData);
    return scene;
}

} // namespace

const QList<Scene>& samplePlan() {
    // A function-local static is initialised once, even when threads make the first call together.
    static const QList<Scene> plan{
        makeScene("world-hook", "hero_title", "Hook", 0.0, 3.5, 0xFF22D3EE,
                  QStringLiteral("The World in Numbers"),
                  QStringLiteral("A zero-key showcase built from Remotion components only")),
        makeScene("world-population", "stat_card", "Population", 3.5, 7.5, 0xFF22D3EE,
                  QStringLiteral("8.1B"), QStringLiteral("People sharing one connected planet")),
        makeScene("world-cities", "bar_chart", "Megacities", 7.5, 13.0, 0xFFA78BFA,
                  QStringLiteral("Largest megacities"), QStringLiteral("Population, millions"),
                  {{QStringLiteral("Tokyo"), 37},
                   {QStringLiteral("Delhi"), 32},
                   {QStringLiteral("Shanghai"), 29},
                   {QStringLiteral("Sao Paulo"), 22}}),
        makeScene("world-energy", "pie_chart", "Energy mix", 13.0, 18.0, 0xFFF59E0B,
                  QStringLiteral("Global energy mix"), QStringLiteral("Share by source"),
                  {{QStringLiteral("Renewables"), 30},
                   {QStringLiteral("Gas"), 28},
                   {QStringLiteral("Coal"), 25},
                   {QStringLiteral("Nuclear"), 17}}),
        makeScene("world-close", "text_card", "Close", 18.0, 23.0, 0xFF34D399,
                  QStringLiteral("Told entirely in data"),
                  QStringLiteral("The story of our world")),
    };
    return plan;
}

} // namespace corvena
