/*
 * Offers the choices and actions around approving a step: a runtime picker, a voice menu, and
 * buttons to narrate, approve, revise, undo and redo. It decides nothing itself: clicks leave as
 * signals, and the owner answers by passing a full set of values to setValues(), which updates the
 * widgets and keeps the set in m_values for the next comparison. A separate compact flag only
 * changes the arrangement, and arrange() can rebuild that at any time from the same widgets.
 */
#include "approval_gate.h"

#include "studio_controls.h"
#include "ui/theme/icons.h"
#include "ui/widgets/accessible_roles.h"
#include "ui/widgets/busy_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvena {

ApprovalGate::ApprovalGate(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("approvalGate"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(8);

    m_runtimePicker = new QWidget(this);
    m_runtimePicker->setObjectName(QStringLiteral("runtimePicker"));
    m_runtimePicker->setAccessibleName(QStringLiteral("Runtime"));
    AccessibleRoles::setRole(m_runtimePicker, QAccessible::Grouping);
    auto* segments = new QHBoxLayout(m_runtimePicker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_fast = new QPushButton(QStringLiteral("Fast"), m_runtimePicker);
    m_fast->setObjectName(QStringLiteral("segmentFast"));
    m_cinematic = new QPushButton(QStringLiteral("Cinematic"), m_runtimePicker);
    m_cinematic->setObjectName(QStringLiteral("segmentCinematic"));
    m_exact = new QPushButton(QStringLiteral("Exact"), m_runtimePicker);
    m_exact->setObjectName(QStringLiteral("segmentExact"));
    m_exact->setToolTip(QStringLiteral(
        "Renders exactly what the preview shows: its cards, charts and photos, in any format"));
    // The segments are ordinary push buttons announced as radio buttons. Which one counts as
    // chosen is set in setValues(), not by the click.
    for (QPushButton* segment : {m_fast, m_cinematic, m_exact}) {
        segment->setProperty("segment", true);
        AccessibleRoles::setRole(segment, QAccessible::RadioButton);
        segments->addWidget(segment, 1);
    }
    connect(m_fast, &QPushButton::clicked, this,
            [this] { segmentTapped(QStringLiteral("ffmpeg")); });
    connect(m_cinematic, &QPushButton::clicked, this,
            [this] { segmentTapped(QStringLiteral("remotion")); });
    connect(m_exact, &QPushButton::clicked, this,
            [this] { segmentTapped(QStringLiteral("native")); });
    layout->addWidget(m_runtimePicker);

    m_voiceMenu = new QComboBox(this);
    m_voiceMenu->setObjectName(QStringLiteral("voiceMenu"));
    m_voiceMenu->setAccessibleName(QStringLiteral("Voice"));
    // On Linux a combo box is named by its value ("English (Great Britain)"); with no label to
    // point at, its purpose goes in its description.
    m_voiceMenu->setAccessibleDescription(QStringLiteral("Narration voice"));
    // Only a user's choice reaches the studio, never the menu's own refresh.
    connect(m_voiceMenu, &QComboBox::activated, this,
            [this](int index) { Q_EMIT voiceChosen(m_voiceMenu->itemText(index)); });
    layout->addWidget(m_voiceMenu);

    m_narrate = new BusyButton(QStringLiteral("Generate narration"), theme.green, this);
    m_narrate->setObjectName(QStringLiteral("narrateButton"));
    connect(m_narrate, &QPushButton::clicked, this, &ApprovalGate::narrate);

    // Created without a caption; setValues() supplies it, since the wording comes with the values.
    m_approve = new QPushButton(this);
    m_approve->setObjectName(QStringLiteral("approveButton"));
    m_approve->setProperty("variant", QStringLiteral("filled"));
    connect(m_approve, &QPushButton::clicked, this, &ApprovalGate::approve);

    m_revise = new BusyButton(QStringLiteral("Revise with agent"), theme.violet, this);
    m_revise->setObjectName(QStringLiteral("reviseButton"));
    connect(m_revise, &QPushButton::clicked, this, &ApprovalGate::revise);

    m_undo = new QPushButton(this);
    m_undo->setObjectName(QStringLiteral("undoButton"));
    m_redo = new QPushButton(this);
    m_redo->setObjectName(QStringLiteral("redoButton"));
    connect(m_undo, &QPushButton::clicked, this, &ApprovalGate::undo);
    connect(m_redo, &QPushButton::clicked, this, &ApprovalGate::redo);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    layout->addLayout(m_actions);
    // Comes last because it needs all five buttons and the actions row to exist.
    arrange();
}

void ApprovalGate::setCompact(bool compact) {
    if (compact == m_compact)
        return;
    m_compact = compact;
    arrange();
}

// Can run repeatedly: it takes the five buttons out, sets their texts for the present mode, puts
// them back in that mode's order and renews the tab order.
void ApprovalGate::arrange() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Each button is removed from both layouts, because its place depends on the mode before;
    // removing a widget from a layout that does not hold it does nothing. The buttons stay
    // children of the gate throughout.
    for (QWidget* button :
         std::initializer_list<QWidget*>{m_narrate, m_approve, m_revise, m_undo, m_redo}) {
        column->removeWidget(button);
        m_actions->removeWidget(button);
    }
    // Full: a row for each action, undo and redo side by side. Compact: the approval button,
    // then one row of the others showing only their icons, named by tooltip and for screen
    // readers alike.
    const auto label = [this](const QString& text) { return m_compact ? QString() : text; };
    m_narrate->setLabel(label(QStringLiteral("Generate narration")),
                        Icons::icon(QStringLiteral("record_voice_over"), m_theme.text, 16));
    m_narrate->setBusyLabel(label(QStringLiteral("Synthesizing…")));
    m_revise->setLabel(label(QStringLiteral("Revise with agent")),
                       Icons::icon(QStringLiteral("auto_awesome"), m_theme.violet, 16));
    m_revise->setBusyLabel(label(QStringLiteral("Revising…")));
    m_undo->setText(label(QStringLiteral("Undo")));
    m_undo->setIcon(Icons::icon(QStringLiteral("undo"), m_theme.textSecondary, 16));
    m_redo->setText(label(QStringLiteral("Redo")));
    m_redo->setIcon(Icons::icon(QStringLiteral("redo"), m_theme.textSecondary, 16));
    const std::pair<QPushButton*, QString> names[] = {
        {m_narrate, QStringLiteral("Generate narration")},
        {m_revise, QStringLiteral("Revise with agent")},
        {m_undo, QStringLiteral("Undo")},
        {m_redo, QStringLiteral("Redo")},
    };
    for (const auto& [button, name] : names) {
        // In the full arrangement the name is left empty, and Qt then falls back to the button's
        // visible text. Compact buttons have no text, so they need the name spelled out.
        button->setAccessibleName(m_compact ? name : QString());
        button->setToolTip(m_compact ? name : QString());
    }
    // Looked up after the removals, when the column holds only the picker, the voice menu and the
    // actions row, so this is 2. The full arrangement then puts its three buttons at 2, 3 and 4
    // and pushes the row down to 5.
    const int at = column->indexOf(m_actions);
    if (m_compact) {
        column->insertWidget(at, m_approve);
        m_actions->addWidget(m_narrate, 1);
        m_actions->addWidget(m_revise, 1);
    } else {
        column->insertWidget(at, m_narrate);
        column->insertWidget(at + 1, m_approve);
        column->insertWidget(at + 2, m_revise);
    }
    // Added after the branch, so in compact mode undo and redo stand to the right of narrate and
    // revise, and in full mode they have the row to themselves.
    m_actions->addWidget(m_undo, 1);
    m_actions->addWidget(m_redo, 1);
    // Busy buttons place their spinner by their text; a new label moves it.
    m_narrate->setBusy(m_narrate->busy());
    m_revise->setBusy(m_revise->busy());
    orderTabs();
}

// Each call links one pair, so the pairs must be set from front to back. The two lists differ only
// in whether approve comes before or after narrate, and must be kept in step with arrange().
void ApprovalGate::orderTabs() {
    // Tab follows the rows as they are laid out.
    const QList<QWidget*> order =
        m_compact ? QList<QWidget*>{m_fast,    m_cinematic, m_exact, m_voiceMenu, m_approve,
                                    m_narrate, m_revise,    m_undo,  m_redo}
                  : QList<QWidget*>{m_fast,    m_cinematic, m_exact, m_voiceMenu, m_narrate,
                                    m_approve, m_revise,    m_undo,  m_redo};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Tapping the current runtime sends nothing. For another one the mark moves only when setValues()
// comes back with it, so a choice the owner turns down never looks chosen.
void ApprovalGate::segmentTapped(const QString& runtime) {
    if (runtime != m_values.runtime)
        Q_EMIT runtimeChosen(runtime);
}

// Takes the complete state each time, not a change to it, and touches the menu, the busy buttons
// and the approve caption only where something differs.
void ApprovalGate::setValues(const Values& values) {
    // With a single runtime there is nothing to choose, so the whole picker goes.
    m_runtimePicker->setVisible(values.runtimes.size() > 1);
    // A segment for each runtime offered on this machine.
    m_cinematic->setVisible(values.runtimes.contains(QStringLiteral("remotion")));
    m_exact->setVisible(values.runtimes.contains(QStringLiteral("native")));
    AccessibleRoles::setChosen(m_fast, values.runtime == QLatin1String("ffmpeg"));
    AccessibleRoles::setChosen(m_cinematic, values.runtime == QLatin1String("remotion"));
    AccessibleRoles::setChosen(m_exact, values.runtime == QLatin1String("native"));

    m_voiceMenu->setVisible(!values.voices.isEmpty());
    if (values.voices != m_values.voices || values.voice != m_values.voice) {
        // Holds back the menu's signals while it is refilled and reselected, until the end of this
        // block.
        const QSignalBlocker quiet(m_voiceMenu);
        if (values.voices != m_values.voices) {
            m_voiceMenu->clear();
            m_voiceMenu->addItems(values.voices);
        }
        // A voice missing from the list gives -1, and the menu then shows its first entry.
        const int index = values.voices.indexOf(values.voice);
        m_voiceMenu->setCurrentIndex(index >= 0 ? index : 0);
    }

    if (values.narrating != m_narrate->busy())
        m_narrate->setBusy(values.narrating);
    // "&" would be read as a shortcut mark.
    const QString caption =
        QString(values.approveLabel).replace(QLatin1Char('&'), QStringLiteral("&&"));
    // text() returns the caption with its doubled marks, so the escaped form is the one to
    // compare: "Cut & mix" is stored as "Cut && mix" and drawn with a single "&".
    if (m_approve->text() != caption)
        m_approve->setText(caption);
    if (values.revising != m_revise->busy())
        m_revise->setBusy(values.revising);
    m_undo->setEnabled(values.canUndo);
    m_redo->setEnabled(values.canRedo);
    // Stored last, since the comparisons above need the previous values. segmentTapped() also
    // reads the current runtime from here.
    m_values = values;
}

} // namespace corvena
