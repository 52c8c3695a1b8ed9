// The studio for the shell's current project: its controller, its window-side host and its view,
// made together and released together.
#include "ui/app/studio_page.h"

#include "app/shell_state.h"
#include "studio/studio.h"
#include "studio_view.h"
#include "studio_view_host.h"
#include "ui/app/view_context.h"

#include <QVBoxLayout>

namespace corvena {

namespace {

class StudioPage : public QWidget {
public:
    StudioPage(ShellState& shell, const ViewContext& context, QWidget* parent)
        : QWidget(parent)
        , m_host(std::make_unique<StudioViewHost>(
              this, StudioViewHost::Services{shell.render(), shell.provider(), context.desktop},
              context.theme))
        , m_studio(std::make_unique<Studio>(shell.studioInputs(*m_host))) {
        setObjectName(QStringLiteral("page"));
        setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new StudioView(*m_studio, {shell.provider(), shell.media(), shell.agent()},
                                context.theme, PlatformProfile::host(), this);
        layout->addWidget(m_view);
        connect(m_view, &StudioView::home, this, [&shell] { shell.go(AppView::home); });
        connect(m_view, &StudioView::settings, this, [&shell] { shell.go(AppView::settings); });
        // The shell lets go of this page later than it switches away, and its services may be
        // gone by then: the studio is disposed (saved, its ticker stopped) at the switch.
        connect(&shell, &ShellState::changed, this, [this, &shell] {
            if (shell.view() != AppView::studio)
                m_studio->dispose();
        });
    }

    ~StudioPage() override {
        // The view goes first so that nothing it shows outlives the studio; then the studio
        // saves and lets go of its conversation.
        delete m_view;
        m_studio->dispose(); // nothing when already disposed at the switch
    }

private:
    std::unique_ptr<StudioViewHost> m_host;
    std::unique_ptr<Studio> m_studio;
    StudioView* m_view = nullptr;
};

} // namespace

QWidget* createStudioPage(ShellState& shell, const ViewContext& context, QWidget* parent) {
    return new StudioPage(shell, context, parent);
}

} // namespace corvena
