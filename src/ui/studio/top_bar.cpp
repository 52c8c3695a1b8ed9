/*
 * Builds the studio's top bar and turns its clicks, keys and menu choices into signals; it carries
 * out none of the actions itself. State flows the other way through setValues, which compares the
 * new values with those held and refreshes the parts that differ. The project chip and the home
 * mark are custom widgets that handle mouse and keyboard themselves and draw their own focus ring.
 * The renders submenu is rebuilt whenever its list changes, because its entries report renders by
 * position.
 */
#include "top_bar.h"

#include "platform/platform_profile.h"
#include "service_status.h"
#include "studio_controls.h"
#include "ui/theme/icons.h"
#include "ui/theme/product_mark.h"
#include "ui/widgets/accessible_roles.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace corvena {

namespace {

// The project's name on one line, cut with an ellipsis, and a small arrow; a click, Return,
// Space or the arrow key down opens the project's menu under it.
class ProjectChip : public QWidget {
public:
    // Only the look and the focus behaviour are set up here. The name arrives later through
    // setName, and the menu is assigned by the bar once it has been filled.
    ProjectChip(const AppTheme& theme, QWidget* parent)
        : QWidget(parent)
        , m_label(new QLabel(this)) {
        setObjectName(QStringLiteral("projectChip"));
        // A plain QWidget has no meaning to assistive technology, so the role says that it opens a
        // menu.
        AccessibleRoles::setRole(this, QAccessible::ButtonMenu);
        setAttribute(Qt::WA_StyledBackground);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 4, 6, 4);
        layout->setSpacing(4);
        m_label->setObjectName(QStringLiteral("projectName"));
        m_label->setFont(theme.font(13));
        layout->addWidget(m_label);
        layout->addWidget(
            new IconGlyph(QStringLiteral("expand_more"), theme.textSecondary, 16, this));
        setMaximumWidth(320);
    }
    // The full name is kept apart from the label's text, which may be shortened, so each later cut
    // starts from the whole name.
    void setName(const QString& name) {
        m_name = name;
        setAccessibleName(
            QStringLiteral("Project %1: rename, duplicate, delete, renders").arg(name));
        elide();
    }
    // The menu is a QObject child of the chip, so this pointer does not own it separately. While
    // it is null, clicks and keys do nothing.
    QMenu* menu = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            openMenu();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
            key == Qt::Key_Down)
            openMenu();
        else
            QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first so that the ring ends up on top.
        QWidget::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        elide();
    }

private:
    void openMenu() {
        // The point is in the chip's own coordinates, 2 pixels below its bottom edge, and popup()
        // needs it in screen coordinates. popup() returns at once and does not wait for a choice.
        if (menu)
            menu->popup(mapToGlobal(QPoint(0, height() + 2)));
    }
    void elide() {
        // The room comes from the maximum width, not the current one: 320 - 40 = 280. Using the
        // current width would let a shortened name shrink the chip, which would shorten the name
        // again. The 40 held back covers the margins (10 + 6), the spacing (4) and the arrow (16).
        const int room = std::max(40, maximumWidth() - 40);
        m_label->setText(m_label->fontMetrics().elidedText(m_name, Qt::ElideRight, room));
        // The tooltip always has the uncut name.
        m_label->setToolTip(m_name);
    }
    QLabel* m_label;
    QString m_name;
};

// A click on the product mark goes home.
class HomeMark : public ProductMark {
public:
    using ProductMark::ProductMark;
    // May be left empty; the handlers test it before calling, and an activation key then goes to
    // the base class.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && onClick)
            onClick();
        else
            ProductMark::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        ProductMark::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        // An ellipse is used here, where the project chip draws a rounded rectangle, inset by half
        // the pen width so that the stroke is not clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
};

} // namespace

TopBar::TopBar(ProviderManager& provider, const PlatformProfile& profile, const AppTheme& theme,
               QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("topBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(barHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 12, 0);
    layout->setSpacing(10);

    auto* mark = new HomeMark(theme, 26, this);
    mark->setObjectName(QStringLiteral("homeButton"));
    mark->setToolTip(QStringLiteral("Home"));
    mark->setAccessibleName(QStringLiteral("Home"));
    // The mark is a painted widget and not a QAbstractButton, so its role, focus policy and name
    // have to be given by hand to make it act as a button for keyboard and screen reader users.
    AccessibleRoles::setRole(mark, QAccessible::Button);
    mark->setFocusPolicy(Qt::StrongFocus);
    mark->setCursor(Qt::PointingHandCursor);
    mark->onClick = [this] { Q_EMIT home(); };
    layout->addWidget(mark);
    auto* product = new QLabel(QStringLiteral("Corvena"), this);
    product->setFont(theme.font(15, QFont::DemiBold));
    layout->addWidget(product);
    auto* chip = new ProjectChip(theme, this);
    // The label is found by the object name that the chip gave it, so the two strings must stay
    // equal. Other methods get back to the chip through this label's parent, so the label must
    // remain the chip's direct child.
    m_project = chip->findChild<QLabel*>(QStringLiteral("projectName"));
    m_projectMenu = new QMenu(chip);
    m_projectMenu->setObjectName(QStringLiteral("projectMenu"));
    m_projectMenu->addAction(QStringLiteral("Rename…"), this, &TopBar::renameProject)
        ->setObjectName(QStringLiteral("renameProject"));
    m_projectMenu->addAction(QStringLiteral("Duplicate"), this, &TopBar::duplicateProject)
        ->setObjectName(QStringLiteral("duplicateProject"));
    m_projectMenu->addAction(QStringLiteral("Delete…"), this, &TopBar::deleteProject)
        ->setObjectName(QStringLiteral("deleteProject"));
    m_projectMenu->addSeparator();
    m_rendersMenu = m_projectMenu->addMenu(QStringLiteral("Renders"));
    m_rendersMenu->setObjectName(QStringLiteral("rendersMenu"));
    chip->menu = m_projectMenu;
    // Needed once here: setValues skips an unchanged list, so an empty first list would never
    // reach the menu. This call gives it the disabled "none yet" state.
    fillRendersMenu();
    layout->addWidget(chip, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width and pushes everything added after it to the right end.
    layout->addStretch(1);

    m_status = new ServiceStatus(provider, theme, this);
    connect(m_status, &ServiceStatus::startMedia, this, &TopBar::startMedia);
    layout->addWidget(m_status);

    auto* local = new QWidget(this);
    local->setObjectName(QStringLiteral("localChip"));
    local->setAttribute(Qt::WA_StyledBackground);
    local->setToolTip(profile.localTooltip());
    auto* localLayout = new QHBoxLayout(local);
    localLayout->setContentsMargins(8, 3, 10, 3);
    localLayout->setSpacing(5);
    // A plain note, not a control: nothing about it looks pressed or selectable.
    localLayout->addWidget(
        new IconGlyph(QStringLiteral("computer"), theme.textSecondary, 14, local));
    auto* localText = new QLabel(QStringLiteral("Local · free"), local);
    localText->setFont(theme.font(12));
    localText->setProperty("role", QStringLiteral("secondary"));
    localLayout->addWidget(localText);
    layout->addWidget(local, 0, Qt::AlignVCenter);

    m_images = new BusyButton(QStringLiteral("Images"), theme.cyan, this);
    m_images->setObjectName(QStringLiteral("imagesButton"));
    m_images->setLabel(QStringLiteral("Images"),
                       Icons::icon(QStringLiteral("image"), theme.text, 16));
    m_images->setBusyLabel(QStringLiteral("Fetching…"));
    // Stays hidden until setValues reports that media is active.
    m_images->hide();
    connect(m_images, &QPushButton::clicked, this, &TopBar::images);
    layout->addWidget(m_images);

    m_render = new QPushButton(QStringLiteral("Render"), this);
    m_render->setObjectName(QStringLiteral("renderButton"));
    m_render->setProperty("variant", QStringLiteral("filled"));
    m_render->setIcon(Icons::icon(QStringLiteral("play_arrow"), theme.onPrimary, 18));
    connect(m_render, &QPushButton::clicked, this, &TopBar::render);
    layout->addWidget(m_render);

    auto* settingsButton =
        makeIconButton(QStringLiteral("settings"), QStringLiteral("Settings & providers"),
                       theme.textSecondary, 20, this);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    connect(settingsButton, &QToolButton::clicked, this, &TopBar::settings);
    layout->addWidget(settingsButton);
}

QWidget* TopBar::projectChip() const {
    return m_project->parentWidget();
}

void TopBar::fillRendersMenu() {
    // clear() leaves the submenus (their actions are theirs); they go later, since one of their
    // own actions may be what refills this menu.
    for (QMenu* old : m_rendersMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        // An old submenu lives until the event loop deletes it, so its name is cleared to keep a
        // lookup of "render_0" from finding it instead of the new one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    m_rendersMenu->clear();
    // Disabling a submenu also greys out its entry in the project menu.
    m_rendersMenu->setEnabled(!m_renders.isEmpty());
    m_rendersMenu->setTitle(m_renders.isEmpty()
                                ? QStringLiteral("Renders (none yet)")
                                : QStringLiteral("Renders (%1)").arg(m_renders.size()));
    for (int i = 0; i < m_renders.size(); ++i) {
        const KeptRender& render = m_renders[i];
        // "2027-01-02 09:33 · 9:16 · 23.0 s · 4.1 MB", the newest first.
        const QString line =
            QStringLiteral("%1 · %2 · %3 s · %4 MB")
                .arg(render.madeAt.left(16).replace(QLatin1Char('T'), QLatin1Char(' ')),
                     render.format, QString::number(render.seconds, 'f', 1),
                     QString::number(double(render.bytes) / 1e6, 'f', 1));
        QMenu* one = m_rendersMenu->addMenu(line);
        one->setObjectName(QStringLiteral("render_%1").arg(i));
        // The index is captured by value and refers to the list this menu was built from, so the
        // menu must be refilled whenever the list changes, as setValues does.
        one->addAction(QStringLiteral("Play"), this, [this, i] { Q_EMIT playRender(i); });
        one->addAction(QStringLiteral("Show in folder"), this,
                       [this, i] { Q_EMIT revealRender(i); });
        one->addAction(QStringLiteral("Export…"), this, [this, i] { Q_EMIT exportRender(i); });
        one->addAction(QStringLiteral("Delete"), this, [this, i] { Q_EMIT deleteRender(i); });
    }
}

void TopBar::setValues(const Values& values) {
    if (values.renders != m_renders) {
        // The list is stored before the refill because fillRendersMenu reads the member.
        m_renders = values.renders;
        fillRendersMenu();
    }
    if (values.projectName != m_projectName) {
        m_projectName = values.projectName;
        // The cast holds because the label was created inside a ProjectChip and is not moved
        // elsewhere.
        static_cast<ProjectChip*>(m_project->parentWidget())->setName(values.projectName);
    }
    m_images->setVisible(values.mediaActive);
    // Called only when the state differs, so repeated updates with the same values leave the
    // button alone.
    if (values.fetchingImages != m_images->busy())
        m_images->setBusy(values.fetchingImages);
}

} // namespace corvena
