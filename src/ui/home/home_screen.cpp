/*
 * Builds the home view as one scrolling column: header, update banner, brief card, engine status,
 * capabilities and project list. State lives in HomeFlow: clicks and edits go to it, its changed
 * signal calls refresh(), and refresh() redraws the parts that can vary from what the flow
 * reports. The project list is rebuilt whole when the flow's list differs from the one shown, so
 * the code around it takes care to put the keyboard focus back. All widgets that refresh() touches
 * must exist before it first runs at the end of the constructor.
 */
#include "home_screen.h"

#include "app/shell_state.h"
#include "paint/app_theme.h"
#include "platform/desktop.h"
#include "platform/platform_profile.h"
#include "settings/settings_catalogue.h"
#include "ui/home/capability_grid.h"
#include "ui/home/engine_status.h"
#include "ui/home/project_row.h"
#include "ui/theme/icons.h"
#include "ui/theme/product_mark.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/scroll_column.h"
#include "ui/widgets/section_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvena {

// The flow's callbacks hold the shell by reference and the flow keeps a pointer to its project
// saver, so the shell has to outlive this screen. The flow reports what the user wants through
// them; starting, reopening and switching views is done by the shell.
HomeScreen::HomeScreen(ShellState& shell, ViewContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_flow(HomeFlow::Inputs{
          .agent = shell.agent(),
          .provider = shell.provider(),
          .projects = shell.projects(),
          .updateChecker = shell.updateChecker(),
          .clock = shell.clock(),
          .onStart =
              [&shell](std::optional<QList<Scene>> scenes, std::optional<QString> brief) {
                  shell.startProject(std::move(scenes), std::move(brief));
              },
          .onOpen = [&shell](const StudioProject& project) { shell.reopenProject(project); },
          .onSettings = [&shell] { shell.go(AppView::settings); },
          .saver = &shell.projectSaver(),
      }) {
    const AppTheme& theme = context.theme;
    setObjectName(QStringLiteral("page"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollColumn(860, QMargins(32, 36, 32, 36), this);
    layout->addWidget(scroll);
    m_column = scroll->column();
    m_column->setSpacing(16);

    m_column->addWidget(buildHeader());
    m_banner = new QWidget(scroll->body());
    m_banner->setObjectName(QStringLiteral("updateBanner"));
    // Given the banner as parent, the layout installs itself on it, and refreshBanner() reaches it
    // again through layout().
    new QVBoxLayout(m_banner);
    m_banner->layout()->setContentsMargins(0, 0, 0, 0);
    // An empty banner would still take its place in the column's spacing, so it stays hidden until
    // refreshBanner() has an update to show.
    m_banner->hide();
    m_column->addWidget(m_banner);
    m_column->addWidget(buildNewProjectCard());
    m_column->addWidget(new EngineStatus(theme, m_flow, scroll->body()));
    m_column->addSpacing(4);
    m_column->addWidget(new SectionLabel(theme, QStringLiteral("Capabilities"), scroll->body()));
    auto* grid =
        new CapabilityGrid(theme, hostCapabilities(PlatformProfile::host()), scroll->body());
    grid->setObjectName(QStringLiteral("capabilities"));
    m_column->addWidget(grid);
    m_column->addSpacing(4);
    m_column->addWidget(new SectionLabel(theme, QStringLiteral("Your projects"), scroll->body()));
    m_projectNotice = new QLabel(scroll->body());
    m_projectNotice->setObjectName(QStringLiteral("projectNotice"));
    m_projectNotice->setProperty("role", QStringLiteral("secondary"));
    m_projectNotice->setWordWrap(true);
    m_projectNotice->hide();
    m_column->addWidget(m_projectNotice);
    m_projects = new QWidget(scroll->body());
    m_projects->setObjectName(QStringLiteral("projects"));
    m_projectList = new QVBoxLayout(m_projects);
    m_projectList->setContentsMargins(0, 0, 0, 0);
    m_projectList->setSpacing(8);
    m_column->addWidget(m_projects);
    m_column->addStretch();

    // Connected before start(), so that a change the flow reports while starting is not missed.
    // The refresh in between draws the flow's initial state.
    connect(&m_flow, &HomeFlow::changed, this, &HomeScreen::refresh);
    refresh();
    m_flow.start();
}

// The header is made without a parent; adding it to the column in the constructor gives it one and
// with it an owner.
QWidget* HomeScreen::buildHeader() {
    const AppTheme& theme = m_context.theme;
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(14);
    row->addWidget(new ProductMark(theme, 44, header));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Corvena Studio"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(uiFont(theme, 24, QFont::Bold));
    titles->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("AI-orchestrated video production"), header);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(uiFont(theme, 13));
    subtitle->setProperty("role", QStringLiteral("secondary"));
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    auto* settings = new QPushButton(Icons::icon(QStringLiteral("settings"), theme.text),
                                     QStringLiteral("Settings"), header);
    settings->setObjectName(QStringLiteral("settings"));
    settings->setProperty("variant", QStringLiteral("outlined"));
    settings->setCursor(Qt::PointingHandCursor);
    connect(settings, &QPushButton::clicked, this, [this] { m_flow.openSettings(); });
    row->addWidget(settings, 0, Qt::AlignVCenter);
    return header;
}

// Sets m_brief and m_create, which refresh() uses without a null check, so the card has to be
// built before the first refresh.
QWidget* HomeScreen::buildNewProjectCard() {
    const AppTheme& theme = m_context.theme;
    auto* card = new Card(theme);
    card->setObjectName(QStringLiteral("newProject"));
    card->setContentsMargins(20, 18, 20, 20);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Start a new video"), card);
    title->setFont(uiFont(theme, 16, theme.titleWeight));
    column->addWidget(title);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    m_brief = new QLineEdit(card);
    m_brief->setObjectName(QStringLiteral("brief"));
    m_brief->setPlaceholderText(
        QStringLiteral("Describe your video — e.g. \"a 30s explainer on black holes\""));
    m_brief->setAccessibleName(QStringLiteral("Brief"));
    m_brief->setAccessibleDescription(m_brief->placeholderText());
    m_brief->setMinimumHeight(40);
    // textEdited fires for the user's typing and not for setText(), so the flow's brief follows
    // what was typed and a change made by code would have to set it separately.
    connect(m_brief, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_flow.brief = text; });
    // Return in the field and a click on Create take the same path through the flow.
    connect(m_brief, &QLineEdit::returnPressed, this, [this] { m_flow.create(); });
    row->addWidget(m_brief, 1);
    m_create = new BusyButton(QStringLiteral("Create"), theme.onPrimary, card);
    m_create->setObjectName(QStringLiteral("create"));
    m_create->setProperty("variant", QStringLiteral("filled"));
    m_create->setLabel(QStringLiteral("Create"),
                       Icons::icon(QStringLiteral("auto_awesome"), theme.onPrimary));
    m_create->setBusyLabel(QStringLiteral("Planning…"));
    m_create->setMinimumSize(128, 40);
    m_create->setCursor(Qt::PointingHandCursor);
    connect(m_create, &QPushButton::clicked, this, [this] { m_flow.create(); });
    row->addWidget(m_create);
    column->addLayout(row);
    return card;
}

// Runs on every change of the flow, so each step must be cheap and harmless when nothing it shows
// has changed. While the flow is busy the brief is locked and the button shows its busy label.
void HomeScreen::refresh() {
    m_brief->setEnabled(!m_flow.busy());
    m_create->setBusy(m_flow.busy());
    refreshBanner();
    refreshProjects();
}

// The card is built once, the first time an update is present. Later calls find it through
// findChild() and change nothing but the banner's visibility.
void HomeScreen::refreshBanner() {
    const auto& update = m_flow.update();
    m_banner->setVisible(update.has_value());
    if (!update || m_banner->findChild<Card*>())
        return;
    const AppTheme& theme = m_context.theme;
    auto* box = new Card(theme, m_banner);
    box->setTint(theme.primary);
    box->setContentsMargins(14, 10, 14, 10);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new IconGlyph(QStringLiteral("update"), theme.primary, 20, box));
    // With version 2.1 and the notes "Faster previews" the line reads "Version 2.1 is available ·
    // Faster previews"; with absent or empty notes it ends after "available".
    QString text = QStringLiteral("Version %1 is available").arg(update->version);
    if (update->notes && !update->notes->isEmpty())
        text += QStringLiteral(" · ") + *update->notes;
    auto* label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("updateText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto* download = new QPushButton(QStringLiteral("Download"), box);
    download->setObjectName(QStringLiteral("download"));
    download->setProperty("variant", QStringLiteral("outlined"));
    download->setEnabled(!update->url.isEmpty());
    // The handler runs long after this call, so it keeps its own copy of the address instead of a
    // reference into the flow's update.
    const QString url = update->url;
    Desktop& desktop = m_context.desktop;
    connect(download, &QPushButton::clicked, this, [&desktop, url] { desktop.openUrl(url); });
    row->addWidget(download);
    m_banner->layout()->addWidget(box);
}

// An unset m_shownProjects differs from an empty list, so the first call gets past this check even
// without projects and builds the "No projects yet" card. After that an unchanged list leaves the
// rows, and any rename or question open in them, alone.
void HomeScreen::refreshProjects() {
    const QList<StudioProject>& projects = m_flow.projects();
    if (m_shownProjects == projects)
        return;
    m_shownProjects = projects;
    // The focus stays on the same project when the rows are built again.
    QString focusedId;
    // The focus may sit on a child of a row, such as its play button or rename field, so the
    // search climbs the parents until it meets a row or this screen. It must run before the old
    // rows are deleted.
    for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget()) {
        if (auto* focused = qobject_cast<ProjectRow*>(w)) {
            focusedId = focused->projectId();
            break;
        }
    }
    // takeAt() hands over the layout item but not the widget it refers to, so both are deleted.
    // Taking index 0 each time works because the remaining items move up.
    while (QLayoutItem* item = m_projectList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppTheme& theme = m_context.theme;
    if (projects.isEmpty()) {
        // No row is left to take the focus, and a kept index would steer the focus wrongly at a
        // later rebuild.
        m_focusAfterRemoval.reset();
        auto* empty = new Card(theme, m_projects);
        empty->setObjectName(QStringLiteral("noProjects"));
        empty->setContentsMargins(18, 22, 18, 22);
        auto* row = new QHBoxLayout(empty);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addStretch();
        row->addWidget(new IconGlyph(QStringLiteral("movie"), theme.textMuted, 22, empty));
        auto* text = new QLabel(
            QStringLiteral("No projects yet — describe a video above to start your first one."),
            empty);
        text->setProperty("role", QStringLiteral("secondary"));
        row->addWidget(text);
        row->addStretch();
        m_projectList->addWidget(empty);
        return;
    }
    for (const StudioProject& project : projects)
        addProjectRow(project);
    QWidget* focus = nullptr;
    // A removal's index wins over the remembered project. Deleting index 2 of three rows leaves
    // two, and min(2, 1) picks index 1, the new last row; deleting index 0 picks the row that
    // moved up into its place.
    if (m_focusAfterRemoval)
        focus =
            m_projectList->itemAt(qMin(*m_focusAfterRemoval, m_projectList->count() - 1))->widget();
    else if (!focusedId.isEmpty())
        focus = m_projects->findChild<ProjectRow*>(QStringLiteral("project_") + focusedId);
    m_focusAfterRemoval.reset();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

// The project is a reference into the flow's list, so the handlers capture copies of the id and
// render path. Rename, duplicate and delete go to the flow by id and report a failure through
// sayProjectResult().
void HomeScreen::addProjectRow(const StudioProject& project) {
    auto* row = new ProjectRow(m_context.theme, project, m_flow.projectDetail(project), m_projects);
    const QString id = project.id;
    connect(row, &ProjectRow::opened, this, [this, id] { m_flow.open(id); });
    connect(row, &ProjectRow::renamed, this,
            [this, id](const QString& name) { sayProjectResult(m_flow.rename(id, name)); });
    connect(row, &ProjectRow::duplicated, this,
            [this, id] { sayProjectResult(m_flow.duplicate(id)); });
    connect(row, &ProjectRow::removed, this, [this, id, row] {
        // Read before the removal, while the row is sure to be in the layout.
        const int index = m_projectList->indexOf(row);
        const auto failure = m_flow.remove(id);
        sayProjectResult(failure);
        if (!failure)
            m_focusAfterRemoval = index; // the row that takes its place, once the list follows
    });
    // Moves the focus by one row without wrapping: Up on index 0 gives -1, Down on the last row
    // gives count(), and both are ignored.
    connect(row, &ProjectRow::stepped, this, [this, row](int by) {
        const int index = m_projectList->indexOf(row) + by;
        if (index < 0 || index >= m_projectList->count())
            return;
        if (QWidget* next = m_projectList->itemAt(index)->widget())
            next->setFocus(Qt::TabFocusReason);
    });
    Desktop& desktop = m_context.desktop;
    const QString renderPath = project.newestRenderPath();
    connect(row, &ProjectRow::playRender, this,
            [&desktop, renderPath] { desktop.open(renderPath); });
    m_projectList->addWidget(row);
    // Shown now, not at the layout's queued show, so that the focus can be given back at once.
    row->show();
}

// Success passes no value, which also hides the notice left by an earlier failure.
void HomeScreen::sayProjectResult(const std::optional<QString>& failure) {
    m_projectNotice->setVisible(failure.has_value());
    if (failure)
        m_projectNotice->setText(*failure);
}

// The timer of 0 ms runs once control is back in the event loop. By then the view may be hidden
// again or the brief disabled by a busy flow, hence the checks; with this screen as context, the
// call is dropped if the screen is destroyed first.
void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once the switch that shows this view has settled.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && m_brief->isVisible() && m_brief->isEnabled())
            m_brief->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace corvena
