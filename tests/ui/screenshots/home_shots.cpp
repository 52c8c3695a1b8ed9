/*
 * Adds the pictures of the home screen: empty, with projects, with an update banner and while
 * planning. A HomeSetup says which conditions hold, and homeShot() turns it into a build function
 * that prepares the server, the shell, the projects and the screen in that order. Each step reads
 * what the earlier ones left, so moving one can change the picture.
 */
#include "platform/clock.h"
#include "projects/project_store.h"
#include "shots_areas.h"
#include "support/fixture_projects.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "tools/provider_manager.h"
#include "ui/home/home_screen.h"

#include <QLineEdit>

#include <chrono>

namespace corvena::shots {

namespace {

// Destroyed from the last member up: the screen, then the shell it shows, then the world below
// both. Pointers allow the world to be prepared before the other two exist.
struct SignedIn {
    test::UiWorld world;
    std::unique_ptr<ShellState> shell;
    std::unique_ptr<HomeScreen> home;
};

// With no flag set, the result is the empty home screen with the agent down.
struct HomeSetup {
    bool agentUp = false;
    bool projects = false;
    bool update = false;
    bool planning = false;
};

Shot homeShot(QString name, HomeSetup setup) {
    return Shot{
        .name = std::move(name),
        .build = [setup](std::shared_ptr<void>& holder) -> QWidget* {
            auto state = std::make_shared<SignedIn>();
            holder = state;
            test::UiWorld& world = state->world;
            // The server's answers are set before the shell is made, so that its first requests
            // already meet them.
            if (setup.agentUp)
                world.agentUp();
            if (setup.update)
                world.server.answer(
                    "/version.json",
                    test::TestHttpServer::json(
                        200, R"({"version":"1.2.0","url":"https://corvena.studio/download",)"
                             R"("notes":"Faster renders and a new chart card"})"));
            if (setup.planning)
                world.server.answer(
                    "/api/chat", {.status = 200, .body = "{}", .delay = std::chrono::seconds(30)});
            state->shell = world.shell(test::UiWorld::account());
            if (setup.projects) {
                // Saved before the screen is built, so the projects are there when it first looks.
                for (const StudioProject& project :
                     test::fixtureProjects(world.services->clock().nowMicros()))
                    state->shell->projects().save(project);
            }
            state->home = std::make_unique<HomeScreen>(*state->shell, world.context());
            if (setup.planning) {
                auto* brief = state->home->findChild<QLineEdit*>(QStringLiteral("brief"));
                brief->setText(QStringLiteral("How bees talk to each other"));
                // setText() does not emit textEdited, so it is sent by hand; create() then has a
                // brief to work with.
                Q_EMIT brief->textEdited(brief->text());
                state->home->flow().create();
            }
            return state->home.get();
        },
        // The probe and the update check have answered.
        .ready =
            [](QWidget& view) {
                // The cast holds because build returned this very HomeScreen as its widget.
                auto& home = static_cast<HomeScreen&>(view);
                return !home.flow().provider().probing();
            },
        .settle = std::chrono::milliseconds(600),
    };
}

} // namespace

void addHomeShots(ShotSheet& sheet) {
    sheet.add(homeShot(QStringLiteral("home-empty-agent-down"), {}));
    sheet.add(
        homeShot(QStringLiteral("home-projects-agent-up"), {.agentUp = true, .projects = true}));
    sheet.add(homeShot(QStringLiteral("home-update-banner"), {.projects = true, .update = true}));
    // Planning needs the agent up as well, as it is the agent that is being waited for.
    sheet.add(homeShot(QStringLiteral("home-planning"), {.agentUp = true, .planning = true}));
}

} // namespace corvena::shots
