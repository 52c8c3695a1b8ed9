#pragma once

#include "home/home_flow.h"
#include "ui/app/view_context.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvena {

class BusyButton;
class Card;
class ShellState;

// The first view after sign-in: start a video from a brief, the engine status, the
// capabilities, a newer version and the recent projects.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    HomeScreen(ShellState& shell, ViewContext context, QWidget* parent = nullptr);

    HomeFlow& flow() { return m_flow; }

protected:
    // The view opens with the focus in its first field.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildNewProjectCard();
    void refresh();
    void refreshBanner();
    void refreshProjects();
    void addProjectRow(const StudioProject& project);
    // A rename, duplicate or delete that could not be done says why under the list's title.
    void sayProjectResult(const std::optional<QString>& failure);

    ViewContext m_context;
    HomeFlow m_flow;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_banner = nullptr;
    QLineEdit* m_brief = nullptr;
    BusyButton* m_create = nullptr;
    QWidget* m_projects = nullptr;
    QVBoxLayout* m_projectList = nullptr;
    QLabel* m_projectNotice = nullptr;
    // What the rows show; they are built again whenever the store's list differs.
    std::optional<QList<StudioProject>> m_shownProjects;
    std::optional<int> m_focusAfterRemoval;
};

} // namespace corvena
