/*
 * Opens a studio on test services and shows its view at a fixed size, so a test can start from a
 * laid out, populated screen. The services outlive the studio and the studio outlives the view, an
 * order that construction and teardown both follow.
 */
#pragma once

#include "core/studio/studio_fixture.h"
#include "paint/app_theme.h"
#include "platform/platform_profile.h"
#include "ui/studio/studio_view.h"

#include <QApplication>

#include <memory>

namespace corvena::test {

// A studio over the test services and its view, shown offscreen.
struct StudioViewFixture {
    StudioFixture f;
    std::unique_ptr<Studio> studio;
    std::unique_ptr<StudioView> view;

    // Three scenes that meet without gaps, at 3.5 and 7.5, ending at 13. Only the middle one has
    // chart data and a set accent.
    static QList<Scene> plan() {
        Scene hook = StudioFixture::scene(QStringLiteral("hook"), 0, 3.5,
                                          QStringLiteral("The world in numbers"));
        hook.type = QStringLiteral("hero_title");
        Scene chart =
            StudioFixture::scene(QStringLiteral("chart"), 3.5, 7.5, QStringLiteral("Energy mix"));
        chart.type = QStringLiteral("bar_chart");
        chart.accent = accentPalette[2];
        chart.chartData = {{QStringLiteral("Coal"), 37},
                           {QStringLiteral("Gas"), 32},
                           {QStringLiteral("Solar"), 12.5}};
        Scene quiet = StudioFixture::scene(QStringLiteral("quiet"), 7.5, 13);
        return {hook, chart, quiet};
    }

    explicit StudioViewFixture(QList<Scene> scenes = plan(),
                               std::optional<QString> brief = QStringLiteral("Energy in numbers")) {
        studio = f.open(std::move(scenes), std::move(brief));
        view = std::make_unique<StudioView>(*studio,
                                            StudioView::Services{f.provider, f.media, f.agent},
                                            AppTheme::dark(), PlatformProfile::linuxDesktop());
        view->resize(1440, 900);
        view->show();
        // Handles the events queued by show() before the test looks at the view.
        QApplication::processEvents();
    }

    // The view refers to the studio, so it must be gone before the studio is disposed of.
    ~StudioViewFixture() {
        view.reset();
        studio->dispose();
    }

    template <typename T> T* find(const QString& name) const { return view->findChild<T*>(name); }
};

} // namespace corvena::test
