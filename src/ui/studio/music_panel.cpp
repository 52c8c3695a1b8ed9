/*
 * Shows the studio's music bed and passes the user's edits back to it. The panel keeps no copy of
 * the music: each control calls a Studio method, and Studio::changed runs refresh, which writes
 * the widgets again from the studio's state. While refresh sets the slider and the check box it
 * blocks their signals, so showing a value is never taken for an edit.
 */
#include "music_panel.h"

#include "models/readable_units.h"
#include "studio/studio.h"
#include "ui/widgets/icon_glyph.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace corvena {

MusicPanel::MusicPanel(Studio& studio, const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio) {
    setObjectName(QStringLiteral("musicPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new IconGlyph(QStringLiteral("music_note"), theme.cyan, 22, this));
    auto* title = new QLabel(QStringLiteral("Music under the narration"), this);
    title->setFont(theme.font(13, QFont::DemiBold));
    heading->addWidget(title, 1);
    layout->addLayout(heading);

    auto* intro = new QLabel(QStringLiteral("An audio file of yours, looped or cut to the video, "
                                            "faded in and out and lowered while the voice speaks."),
                             this);
    intro->setWordWrap(true);
    intro->setFont(theme.font(11.5));
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    layout->addWidget(intro);

    m_file = new QLabel(this);
    m_file->setObjectName(QStringLiteral("musicFile"));
    m_file->setFont(theme.font(12, QFont::DemiBold));
    m_file->setWordWrap(true);
    layout->addWidget(m_file);
    m_length = new QLabel(this);
    m_length->setFont(theme.monoFont(11));
    m_length->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    layout->addWidget(m_length);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("musicNote"));
    m_note->setWordWrap(true);
    m_note->setFont(theme.font(11.5));
    m_note->setStyleSheet(QStringLiteral("color: %1;").arg(theme.amber.name()));
    layout->addWidget(m_note);

    // Busy while the chosen file is measured: it keeps the focus the file dialog gave back.
    m_choose = new BusyButton(QString(), theme.cyan, this);
    m_choose->setObjectName(QStringLiteral("chooseMusic"));
    connect(m_choose, &QPushButton::clicked, this, [this] { m_studio.chooseMusic(); });
    layout->addWidget(m_choose);

    // One container for the check box, the level and the remove button, so refresh can hide them
    // together when there is no music.
    m_controls = new QWidget(this);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 6, 0, 0);
    controls->setSpacing(8);
    m_enabled = new QCheckBox(QStringLiteral("Play the music in renders"), m_controls);
    m_enabled->setObjectName(QStringLiteral("musicEnabled"));
    connect(m_enabled, &QCheckBox::toggled, this,
            [this](bool on) { m_studio.setMusicEnabled(on); });
    controls->addWidget(m_enabled);
    auto* levelRow = new QHBoxLayout;
    auto* levelName = new QLabel(QStringLiteral("Level"), m_controls);
    levelName->setFont(theme.font(11.5));
    levelRow->addWidget(levelName);
    levelRow->addStretch(1);
    m_levelValue = new QLabel(m_controls);
    m_levelValue->setFont(theme.monoFont(11));
    levelRow->addWidget(m_levelValue);
    controls->addLayout(levelRow);
    m_level = new QSlider(Qt::Horizontal, m_controls);
    m_level->setObjectName(QStringLiteral("musicLevel"));
    // The slider works in whole decibels, so the limits are cut to integers.
    m_level->setRange(int(MusicBed::minimumLevel), int(MusicBed::maximumLevel));
    m_level->setPageStep(3);
    m_level->setAccessibleName(QStringLiteral("Music level against the voice"));
    // Only a focused slider takes the wheel, so scrolling past it changes nothing.
    m_level->setFocusPolicy(Qt::StrongFocus);
    // Runs for the user's moves only, since refresh blocks the signal. The text is set here at
    // once, so it follows the handle whatever the studio does with the value.
    connect(m_level, &QSlider::valueChanged, this, [this](int value) {
        m_levelValue->setText(levelText(value));
        m_studio.setMusicLevel(value);
    });
    controls->addWidget(m_level);
    m_remove = new QPushButton(QStringLiteral("Remove music"), m_controls);
    m_remove->setObjectName(QStringLiteral("removeMusic"));
    connect(m_remove, &QPushButton::clicked, this, [this] { m_studio.removeMusic(); });
    controls->addWidget(m_remove);
    layout->addWidget(m_controls);
    layout->addStretch(1);

    // Connected and first filled at the end, because refresh touches nearly every widget made
    // above.
    connect(&studio, &Studio::changed, this, &MusicPanel::refresh);
    refresh();
}

QString MusicPanel::levelText(double levelDb) {
    if (levelDb >= 0)
        return QStringLiteral("as loud as the voice");
    return QStringLiteral("%1 dB under the voice").arg(std::lround(-levelDb));
}

void MusicPanel::refresh() {
    // A disposed studio is not asked for anything more; the widgets keep what they last showed.
    if (m_studio.disposed())
        return;
    const std::optional<MusicBed>& music = m_studio.music();
    m_controls->setVisible(music.has_value());
    m_choose->setLabel(music ? QStringLiteral("Choose another file…")
                             : QStringLiteral("Choose a music file…"));
    // refresh runs on every studio change, so the busy state is touched only when it really
    // differs.
    if (m_choose->busy() != m_studio.choosingMusic())
        m_choose->setBusy(m_studio.choosingMusic());
    // Leaves before anything below reads through the empty optional. The slider and the check box
    // keep their old values, unseen in the hidden container.
    if (!music) {
        m_file->setText(QStringLiteral("No music: renders carry the narration alone."));
        m_length->clear();
        m_length->hide();
        m_note->hide();
        return;
    }
    m_file->setText(QFileInfo(music->path).fileName());
    m_file->setToolTip(music->path);
    // A length of zero or less counts as not known, and the line is hidden rather than shown as
    // zero.
    const double length = m_studio.musicLength();
    m_length->setText(length > 0 ? readableSeconds(length) : QString());
    m_length->setVisible(length > 0);
    QString note;
    if (m_studio.musicMissing())
        note = QStringLiteral("The file is missing or is not audio; videos render without music "
                              "until you choose another.");
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    // Both blockers hold until the function returns. Without them a stored level of -17.6 would
    // move the slider to -18, and its handler would write -18 back to the studio just because the
    // panel was shown.
    const QSignalBlocker blockSlider(m_level);
    const QSignalBlocker blockBox(m_enabled);
    m_level->setValue(int(std::lround(music->levelDb)));
    // Set by hand because the blocked slider does not run the handler that normally writes this
    // text. Both round halves away from zero, so -12.5 puts the slider at -13 and reads 13 dB.
    m_levelValue->setText(levelText(music->levelDb));
    m_enabled->setChecked(music->enabled);
}

} // namespace corvena
