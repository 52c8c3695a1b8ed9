// The studio for the shell's current project: its controller, its window-side host and its view,
// made together and released together.
#include "ui/app/studio_page.h"

#include "app/shell_state.h"
#include "platform/desktop.h"
#include "projects/project_saver.h"
#include "projects/project_store.h"
#include "studio/studio.h"
#include "studio_view.h"
#include "studio_view_host.h"
#include "ui/app/view_context.h"

#include <QInputDialog>
#include <QMessageBox>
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
        wireProjectChip(shell, context.desktop);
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
    // The chip's rename, duplicate and delete, and the kept renders' play and show in folder.
    void wireProjectChip(ShellState& shell, Desktop& desktop) {
        Studio& studio = *m_studio;
        connect(m_view, &StudioView::renameProject, this, [this, &studio] {
            bool ok = false;
            const QString name = QInputDialog::getText(
                this, QStringLiteral("Rename project"), QStringLiteral("Project name"),
                QLineEdit::Normal, studio.projectName(), &ok);
            if (ok)
                studio.rename(name);
        });
        connect(m_view, &StudioView::duplicateProject, this, [this, &studio, &shell] {
            studio.saveNow();
            shell.projectSaver().waitForWrites(); // the copy is of the last edit
            const auto copy = shell.projects().duplicate(studio.projectId());
            m_host->toast(copy ? QStringLiteral("Duplicated as ") + copy->name
                               : QStringLiteral("The project could not be duplicated"));
        });
        connect(m_view, &StudioView::deleteProject, this, [this, &studio, &shell] {
            const auto answer = QMessageBox::question(
                this, QStringLiteral("Delete project"),
                QStringLiteral("Delete “%1” and its renders?").arg(studio.projectName()),
                QMessageBox::Cancel | QMessageBox::Yes, QMessageBox::Cancel);
            if (answer != QMessageBox::Yes)
                return;
            studio.dispose();
            shell.projectSaver().waitForWrites(); // the closing save must not bring it back
            if (const auto failure = shell.projects().remove(studio.projectId())) {
                m_host->toast(QStringLiteral("Could not delete the project: ") + *failure);
                return;
            }
            shell.go(AppView::home);
        });
        connect(m_view, &StudioView::playRender, this, [&studio, &desktop](int index) {
            if (index >= 0 && index < studio.renders().size())
                desktop.open(studio.renders()[index].path);
        });
        connect(m_view, &StudioView::revealRender, this, [&studio, &desktop](int index) {
            if (index >= 0 && index < studio.renders().size())
                desktop.reveal(studio.renders()[index].path);
        });
    }

    std::unique_ptr<StudioViewHost> m_host;
    std::unique_ptr<Studio> m_studio;
    StudioView* m_view = nullptr;
};

} // namespace

QWidget* createStudioPage(ShellState& shell, const ViewContext& context, QWidget* parent) {
    return new StudioPage(shell, context, parent);
}

} // namespace corvena
