/*
 * Draws one project as a focusable row that acts like a button, and turns mouse, keyboard and menu
 * input into signals. The row changes no project itself: HomeScreen connects the signals to its
 * flow and builds new rows when the list has changed. Renaming and the delete question are two
 * temporary states inside the row, each swapping a hidden widget for a visible one. Starting one
 * ends the other, so they are not open together, and whether a widget is hidden is the record of
 * the state.
 */
#include "project_row.h"

#include "paint/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/accessible_roles.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_glyph.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvena {

namespace {

// The square behind the row's icon.
class IconTile : public QWidget {
public:
    IconTile(const AppTheme& theme, const QString& icon, const QColor& color, QWidget* parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_color(color) {
        setFixedSize(40, 40);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new IconGlyph(icon, color, 20, this);
        glyph->setObjectName(QStringLiteral("icon"));
        layout->addWidget(glyph, 0, Qt::AlignCenter);
    }

protected:
    // The tile is filled with the glyph's own colour at the theme's tint opacity, so icon and
    // square match whatever colour the row picks.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(m_theme.tintOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), m_theme.controlRadius, m_theme.controlRadius);
    }

private:
    const AppTheme& m_theme;
    QColor m_color;
};

} // namespace

// The rename field and delete question are created up front and hidden, sharing the text column
// with the name and detail they stand in for. The handlers can then use them without null checks.
ProjectRow::ProjectRow(const AppTheme& theme, const StudioProject& project, const QString& detail,
                       QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_projectId(project.id)
    , m_name(project.name) {
    // HomeScreen finds the row by this name when it gives the focus back after a rebuild: id "a1"
    // becomes "project_a1". A change here has to be made there too.
    setObjectName(QStringLiteral("project_") + project.id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Open project %1").arg(project.name));
    AccessibleRoles::setRole(this, QAccessible::Button);
    setAccessibleDescription(detail);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // Decides three things together: icon, its colour, and whether a play button exists at all. It
    // is fixed for the row's life.
    const bool rendered = project.hasRender();
    row->addWidget(new IconTile(theme, rendered ? QStringLiteral("movie") : QStringLiteral("note"),
                                rendered ? theme.primary : theme.secondary, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_nameLabel = new ElidedLabel(project.name, this);
    m_nameLabel->setObjectName(QStringLiteral("name"));
    m_nameLabel->setFont(uiFont(theme, theme.bodyFontSize, theme.titleWeight));
    texts->addWidget(m_nameLabel);
    m_nameEdit = new QLineEdit(project.name, this);
    m_nameEdit->setObjectName(QStringLiteral("renameField"));
    m_nameEdit->setAccessibleName(QStringLiteral("New name of project %1").arg(project.name));
    m_nameEdit->hide();
    // The field's Return and Escape end the rename here: a line edit passes Return on to its
    // parent, where it would open the project too.
    m_nameEdit->installEventFilter(this);
    texts->addWidget(m_nameEdit);
    m_detail = new QLabel(detail, this);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setFont(monoFont(theme, theme.smallFontSize));
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.textSecondary)));
    texts->addWidget(m_detail);
    m_deleteQuestion = buildDeleteQuestion();
    texts->addWidget(m_deleteQuestion);
    row->addLayout(texts, 1);
    if (rendered) {
        auto* play = new QToolButton(this);
        play->setObjectName(QStringLiteral("playRender"));
        play->setProperty("variant", QStringLiteral("icon"));
        play->setIcon(Icons::icon(QStringLiteral("play_circle"), theme.primary, 22));
        play->setIconSize(QSize(22, 22));
        play->setToolTip(QStringLiteral("Play render"));
        play->setAccessibleName(QStringLiteral("Play the render of %1").arg(project.name));
        connect(play, &QToolButton::clicked, this, &ProjectRow::playRender);
        row->addWidget(play);
    }
    auto* chevron = new IconGlyph(QStringLiteral("chevron_right"), theme.textMuted, 20, this);
    chevron->setObjectName(QStringLiteral("chevron"));
    row->addWidget(chevron);
    addActions();
}

// Returns the question hidden, for the constructor to place under the detail line. It uses m_name,
// which the initializer list has already set. Both buttons end in endDelete(), so the row is
// restored in one place.
QWidget* ProjectRow::buildDeleteQuestion() {
    auto* question = new QWidget(this);
    question->setObjectName(QStringLiteral("deleteQuestion"));
    auto* line = new QHBoxLayout(question);
    line->setContentsMargins(0, 4, 0, 0);
    line->setSpacing(8);
    auto* text = new QLabel(QStringLiteral("Delete this project and its renders?"), question);
    text->setObjectName(QStringLiteral("deleteText"));
    line->addWidget(text, 1);
    auto* confirm = new QPushButton(QStringLiteral("Delete"), question);
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    confirm->setProperty("variant", QStringLiteral("warning-filled"));
    confirm->setAccessibleName(QStringLiteral("Delete project %1 and its renders").arg(m_name));
    connect(confirm, &QPushButton::clicked, this, [this] { endDelete(true); });
    line->addWidget(confirm);
    auto* keep = new QPushButton(QStringLiteral("Cancel"), question);
    keep->setObjectName(QStringLiteral("cancelDelete"));
    keep->setProperty("variant", QStringLiteral("outlined"));
    keep->setAccessibleName(QStringLiteral("Keep project %1").arg(m_name));
    connect(keep, &QPushButton::clicked, this, [this] { endDelete(false); });
    line->addWidget(keep);
    question->hide();
    return question;
}

void ProjectRow::addActions() {
    // The context menu lists the row's actions; their keys work while the row has the focus.
    const auto add = [this](const QString& name, const QString& text, const QKeySequence& key,
                            auto slot) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        action->setShortcut(key);
        // With widget context a key counts while the row itself has the focus, not a child. Delete
        // pressed in the rename field therefore edits the text and does not ask to delete the
        // project.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, slot);
        // Adding the action to the widget is what makes its shortcut active and puts it in the
        // menu that ActionsContextMenu shows.
        QWidget::addAction(action);
    };
    add(QStringLiteral("openAction"), QStringLiteral("Open"), QKeySequence(),
        [this] { Q_EMIT opened(); });
    add(QStringLiteral("renameAction"), QStringLiteral("Rename"), QKeySequence(Qt::Key_F2),
        [this] { startRename(); });
    add(QStringLiteral("duplicateAction"), QStringLiteral("Duplicate"), QKeySequence(),
        [this] { Q_EMIT duplicated(); });
    add(QStringLiteral("deleteAction"), QStringLiteral("Delete…"), QKeySequence(Qt::Key_Delete),
        [this] { askDelete(); });
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The question is closed first; endDelete() may put the focus on the row, so the field takes it
// afterwards. The text is set from m_name each time, since an abandoned edit would otherwise still
// be in the field.
void ProjectRow::startRename() {
    endDelete(false);
    m_nameLabel->hide();
    m_nameEdit->setText(m_name);
    m_nameEdit->show();
    m_nameEdit->selectAll();
    m_nameEdit->setFocus(Qt::OtherFocusReason);
}

// Does nothing when no rename is open, so askDelete() can call it freely. "  Trailer " is trimmed
// to "Trailer"; an empty or unchanged name ends the rename without a signal. m_name keeps the old
// name, as the row waits for the list to supply a new one.
void ProjectRow::endRename(bool keep) {
    if (m_nameEdit->isHidden())
        return;
    const QString name = m_nameEdit->text().trimmed();
    m_nameEdit->hide();
    m_nameLabel->show();
    // Hiding the focused field makes Qt pass the focus elsewhere. Taking it back before the signal
    // lets a rebuild of the list recognise this row as the focused one.
    setFocus(Qt::OtherFocusReason);
    if (keep && !name.isEmpty() && name != m_name)
        Q_EMIT renamed(name);
}

// Any open rename is dropped without keeping its text, then the question takes the detail line's
// place.
void ProjectRow::askDelete() {
    endRename(false);
    m_detail->hide();
    m_deleteQuestion->show();
    // Cancel first: a second Return or Space by mistake keeps the project.
    m_deleteQuestion->findChild<QPushButton*>(QStringLiteral("cancelDelete"))
        ->setFocus(Qt::OtherFocusReason);
}

// isHidden() reads the widget's own state, not that of its parents, so the guard also holds while
// the whole screen is hidden. Without it, startRename() would needlessly move the focus to the
// row.
void ProjectRow::endDelete(bool confirmed) {
    if (m_deleteQuestion->isHidden())
        return;
    m_deleteQuestion->hide();
    m_detail->show();
    if (confirmed) {
        Q_EMIT removed(); // the list drops this row once the store has changed
        return;
    }
    setFocus(Qt::OtherFocusReason);
}

bool ProjectRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_nameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Return and Enter keep the text; Escape gives false and drops it. Returning true
            // below stops the key from reaching the field or the row.
            endRename(key != Qt::Key_Escape);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keys that a child leaves unhandled arrive here too. Escape from the question's buttons is
// wanted, while the open and step keys are tied to hasFocus(), so they act for the row alone.
void ProjectRow::keyPressEvent(QKeyEvent* event) {
    if (m_deleteQuestion->isVisible() && event->key() == Qt::Key_Escape) {
        endDelete(false);
        return;
    }
    // Space too, as on any button (and as a screen reader's press action sends it).
    if (hasFocus() && (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Space)) {
        Q_EMIT opened();
        return;
    }
    if (hasFocus() && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // The row does not know its neighbours; it sends -1 or 1 and HomeScreen finds the row in
        // the layout.
        Q_EMIT stepped(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Opens on release, so dragging off the row before letting go cancels the click. During a rename
// or a delete question a click on the row must not open the project.
void ProjectRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_nameEdit->isHidden() && m_deleteQuestion->isHidden())
        Q_EMIT opened();
}

void ProjectRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    painter.setPen(QPen(focused ? m_theme.primary : m_theme.border, focused ? 2 : 1));
    painter.setBrush(m_hovered ? m_theme.surface.lighter(115) : m_theme.surface);
    // Half the pen's width: 1 for the 2-pixel focus border, 0.5 for the 1-pixel one. A stroke is
    // centred on its path, so without the inset its outer half would be cut off at the widget's
    // edge.
    const qreal inset = focused ? 1 : 0.5;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                            m_theme.cardRadius, m_theme.cardRadius);
}

// The background depends on m_hovered, so both enter and leave must ask for a repaint.
void ProjectRow::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ProjectRow::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// The border's colour and width depend on the focus, so gaining and losing it repaint the row.
void ProjectRow::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void ProjectRow::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

} // namespace corvena
