#pragma once

#include "home/home_flow.h"
#include "ui/app/view_context.h"

#include <QWidget>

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

    ViewContext m_context;
    HomeFlow m_flow;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_banner = nullptr;
    QLineEdit* m_brief = nullptr;
    BusyButton* m_create = nullptr;
    QWidget* m_projects = nullptr;
    QVBoxLayout* m_projectList = nullptr;
    int m_shownProjects = -1;
};

} // namespace corvena
