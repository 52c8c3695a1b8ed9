// Until the studio's panels exist, opening a project shows its name and a way back home.
#include "app/shell_state.h"
#include "paint/app_theme.h"
#include "studio_page.h"
#include "ui/app/view_context.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme_fonts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

// The project name is read once, so a page already open does not follow a later rename. The equal
// stretches above and below keep the name and the button in the middle.
QWidget* createStudioPage(ShellState& shell, const ViewContext& context, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("page"));
    page->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* name = new QLabel(shell.projectName(), page);
    name->setObjectName(QStringLiteral("projectName"));
    name->setFont(uiFont(context.theme, 20, context.theme.titleWeight));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    auto* home = new QPushButton(QStringLiteral("Home"), page);
    home->setObjectName(QStringLiteral("home"));
    home->setIcon(Icons::icon(QStringLiteral("home"), context.theme.text));
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The page is the context object, so the connection ends with it; the shell is held by
    // reference and must outlive the page. If go changes the view, ShellView retires this page
    // during the click, hence its deferred delete.
    QObject::connect(home, &QPushButton::clicked, page, [&shell] { shell.go(AppView::home); });
    return page;
}

} // namespace corvena
