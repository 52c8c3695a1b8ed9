/*
 * Builds a column of project controls and keeps them in step with a snapshot of values handed in
 * from outside. Clicks and menu picks leave only as signals and never alter the stored snapshot,
 * so a tapped segment is marked once setValues brings the new runtime back. setValues compares
 * most of the incoming values with the last snapshot or with the widgets themselves, touches what
 * differs and stores the snapshot at the end. segmentTapped reads that stored snapshot to drop
 * taps on the runtime already in use.
 */
#include "approval_gate.h"

#include "studio_controls.h"
#include "ui/theme/icons.h"
#include "ui/widgets/busy_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace corvena {

ApprovalGate::ApprovalGate(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("approvalGate"));
    // A plain QWidget subclass doesn't paint a style sheet background by itself; this attribute
    // makes it do so.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(8);

    m_runtimePicker = new QWidget(this);
    m_runtimePicker->setObjectName(QStringLiteral("runtimePicker"));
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
    // Equal stretch shares the width among the visible segments, so hiding one widens the others
    // instead of leaving a hole.
    for (QPushButton* segment : {m_fast, m_cinematic, m_exact}) {
        segment->setProperty("segment", true);
        segments->addWidget(segment, 1);
    }
    // The captions differ from the runtime names that are sent: Fast is "ffmpeg", Cinematic
    // "remotion", Exact "native". setValues compares against the same strings, so both places must
    // change together.
    connect(m_fast, &QPushButton::clicked, this,
            [this] { segmentTapped(QStringLiteral("ffmpeg")); });
    connect(m_cinematic, &QPushButton::clicked, this,
            [this] { segmentTapped(QStringLiteral("remotion")); });
    connect(m_exact, &QPushButton::clicked, this,
            [this] { segmentTapped(QStringLiteral("native")); });
    layout->addWidget(m_runtimePicker);

    m_voiceMenu = new QComboBox(this);
    m_voiceMenu->setObjectName(QStringLiteral("voiceMenu"));
    // Only a user's choice reaches the studio, never the menu's own refresh.
    connect(m_voiceMenu, &QComboBox::activated, this,
            [this](int index) { Q_EMIT voiceChosen(m_voiceMenu->itemText(index)); });
    layout->addWidget(m_voiceMenu);

    m_narrate = new BusyButton(QStringLiteral("Generate narration"), theme.green, this);
    m_narrate->setObjectName(QStringLiteral("narrateButton"));
    m_narrate->setLabel(QStringLiteral("Generate narration"),
                        Icons::icon(QStringLiteral("record_voice_over"), theme.text, 16));
    m_narrate->setBusyLabel(QStringLiteral("Synthesizing…"));
    connect(m_narrate, &QPushButton::clicked, this, &ApprovalGate::narrate);
    layout->addWidget(m_narrate);

    m_approve = new QPushButton(this);
    m_approve->setObjectName(QStringLiteral("approveButton"));
    m_approve->setProperty("variant", QStringLiteral("filled"));
    connect(m_approve, &QPushButton::clicked, this, &ApprovalGate::approve);
    layout->addWidget(m_approve);

    m_revise = new BusyButton(QStringLiteral("Revise with agent"), theme.violet, this);
    m_revise->setObjectName(QStringLiteral("reviseButton"));
    m_revise->setLabel(QStringLiteral("Revise with agent"),
                       Icons::icon(QStringLiteral("auto_awesome"), theme.violet, 16));
    m_revise->setBusyLabel(QStringLiteral("Revising…"));
    connect(m_revise, &QPushButton::clicked, this, &ApprovalGate::revise);
    layout->addWidget(m_revise);

    auto* history = new QHBoxLayout;
    history->setSpacing(8);
    m_undo = new QPushButton(Icons::icon(QStringLiteral("undo"), theme.textSecondary, 16),
                             QStringLiteral("Undo"), this);
    m_undo->setObjectName(QStringLiteral("undoButton"));
    m_redo = new QPushButton(Icons::icon(QStringLiteral("redo"), theme.textSecondary, 16),
                             QStringLiteral("Redo"), this);
    m_redo->setObjectName(QStringLiteral("redoButton"));
    connect(m_undo, &QPushButton::clicked, this, &ApprovalGate::undo);
    connect(m_redo, &QPushButton::clicked, this, &ApprovalGate::redo);
    history->addWidget(m_undo, 1);
    history->addWidget(m_redo, 1);
    layout->addLayout(history);
}

// Compares with the runtime of the last setValues: while it is "ffmpeg", a tap on Fast sends
// nothing and a tap on Exact sends "native". The marked segment stays as it is until setValues is
// called.
void ApprovalGate::segmentTapped(const QString& runtime) {
    if (runtime != m_values.runtime)
        Q_EMIT runtimeChosen(runtime);
}

void ApprovalGate::setValues(const Values& values) {
    // With one runtime or none there is nothing to choose, so the whole row goes.
    m_runtimePicker->setVisible(values.runtimes.size() > 1);
    // A segment for each runtime offered on this machine.
    m_cinematic->setVisible(values.runtimes.contains(QStringLiteral("remotion")));
    m_exact->setVisible(values.runtimes.contains(QStringLiteral("native")));
    // The property test forces the first pass. m_values starts with an empty runtime, so an empty
    // incoming one would otherwise look unchanged and leave the segments without their mark.
    if (values.runtime != m_values.runtime || !m_fast->property("checkedSegment").isValid()) {
        m_fast->setProperty("checkedSegment", values.runtime == QLatin1String("ffmpeg"));
        m_cinematic->setProperty("checkedSegment", values.runtime == QLatin1String("remotion"));
        m_exact->setProperty("checkedSegment", values.runtime == QLatin1String("native"));
        for (QPushButton* segment : {m_fast, m_cinematic, m_exact}) {
            // Style sheet rules that depend on a dynamic property aren't evaluated again when it
            // changes; unpolishing and polishing makes the style do it.
            segment->style()->unpolish(segment);
            segment->style()->polish(segment);
        }
    }

    m_voiceMenu->setVisible(!values.voices.isEmpty());
    if (values.voices != m_values.voices || values.voice != m_values.voice) {
        const QSignalBlocker quiet(m_voiceMenu);
        // The items are rebuilt only for a different list; a new voice in the same list just moves
        // the selection.
        if (values.voices != m_values.voices) {
            m_voiceMenu->clear();
            m_voiceMenu->addItems(values.voices);
        }
        // A voice that isn't in the list falls back to the first entry: with voices A and B, "B"
        // gives 1, while "C" gives -1 and so 0.
        const int index = values.voices.indexOf(values.voice);
        m_voiceMenu->setCurrentIndex(index >= 0 ? index : 0);
    }

    if (values.narrating != m_narrate->busy())
        m_narrate->setBusy(values.narrating);
    // "&" would be read as a shortcut mark.
    const QString caption =
        QString(values.approveLabel).replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Both sides have their "&" doubled: "Cut & render" is held as "Cut && render", so comparing
    // with the raw label would differ on each refresh.
    if (m_approve->text() != caption)
        m_approve->setText(caption);
    if (values.revising != m_revise->busy())
        m_revise->setBusy(values.revising);
    m_undo->setEnabled(values.canUndo);
    m_redo->setEnabled(values.canRedo);
    // Stored last, because the comparisons above need the previous snapshot.
    m_values = values;
}

} // namespace corvena
