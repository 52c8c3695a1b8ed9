/*
 * Shows a render from its options to its result in a single modal dialog. RenderDialogController
 * holds the phase, the choices and the texts; buttons call it, its changed signal calls refresh(),
 * and refresh() shows, hides and fills the widgets for the current phase. The widgets are created
 * once in the constructor and live through all phases. start() opens the dialog, and accept and
 * reject both end in done(), which closes the controller and removes the dimming layer from the
 * parent window. While a render runs, reject() cancels it instead of closing.
 */
#include "render_dialog.h"

#include "ui/theme/icons.h"
#include "ui/widgets/accessible_roles.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/toggle_switch.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace corvena {

namespace {

// Dims the window behind the dialog and follows its size.
class Scrim : public QWidget {
public:
    // The scrim is a child of the window and not of the dialog, so it covers the window's content,
    // and the dialog has to delete it explicitly. A child added to a window already on screen
    // stays hidden until show(); raise() puts it above its siblings.
    explicit Scrim(QWidget* window)
        : QWidget(window) {
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: rgba(2, 6, 23, 150);"));
        setGeometry(window->rect());
        window->installEventFilter(this);
        show();
        raise();
    }

protected:
    // Watches the window's resize so the scrim keeps covering all of it. Returning false lets the
    // window handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
};

} // namespace

// The controller is created first because the widgets below already read from it. Connections come
// after the widgets, and the closing refresh() brings them all in line with the controller's
// phase.
RenderDialog::RenderDialog(RenderDialogController::Inputs inputs, const AppTheme& theme,
                           Notice notice, QWidget* parent)
    : QDialog(parent)
    , m_controller(std::make_unique<RenderDialogController>(std::move(inputs)))
    , m_theme(theme)
    , m_notice(std::move(notice)) {
    setObjectName(QStringLiteral("renderDialog"));
    setWindowTitle(QStringLiteral("Render"));
    setModal(true);
    setFixedWidth(480);
    // Without a parent there is no window to dim; the places that remove the scrim check for that.
    if (parent)
        m_scrim = new Scrim(parent->window());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new IconGlyph(QStringLiteral("movie"), theme.cyan, 22, this);
    header->addWidget(m_icon);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("renderTitle"));
    m_title->setFont(theme.font(16, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    // Read once here; refresh() does not update it.
    m_runtime = new QLabel(m_controller->headerRuntime(), this);
    m_runtime->setObjectName(QStringLiteral("renderRuntime"));
    m_runtime->setFont(theme.monoFont(11));
    m_runtime->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    header->addWidget(m_runtime);
    layout->addLayout(header);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("renderProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    // A radius of 3 on a bar 6 pixels high rounds its ends fully.
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(theme.raised.name(), theme.cyan.name()));
    layout->addWidget(m_progress);

    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("renderBody"));
    m_body->setWordWrap(true);
    m_body->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    layout->addWidget(m_body);

    m_progressLine = new QLabel(this);
    m_progressLine->setObjectName(QStringLiteral("renderStep"));
    m_progressLine->setFont(theme.monoFont(11));
    m_progressLine->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    layout->addWidget(m_progressLine);

    m_output = new QWidget(this);
    m_output->setObjectName(QStringLiteral("outputRow"));
    m_output->setAttribute(Qt::WA_StyledBackground);
    // The selector names the row itself, so the border and background are not inherited by the
    // labels and icon inside it.
    m_output->setStyleSheet(
        QStringLiteral("QWidget#outputRow { background: %1; border: 1px solid %2;"
                       " border-radius: 8px; }")
            .arg(theme.windowBackground.name(), theme.border.name()));
    auto* output = new QHBoxLayout(m_output);
    output->setContentsMargins(12, 10, 12, 10);
    output->setSpacing(10);
    output->addWidget(new IconGlyph(QStringLiteral("movie"), theme.cyan, 18, m_output));
    m_outputName = new QLabel(m_output);
    m_outputName->setObjectName(QStringLiteral("outputName"));
    output->addWidget(m_outputName, 1);
    m_outputDetails = new QLabel(m_output);
    m_outputDetails->setObjectName(QStringLiteral("outputDetails"));
    m_outputDetails->setFont(theme.monoFont(11));
    m_outputDetails->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    output->addWidget(m_outputDetails);
    layout->addWidget(m_output);

    m_timing = new QLabel(this);
    m_timing->setObjectName(QStringLiteral("renderTiming"));
    m_timing->setFont(theme.monoFont(11));
    m_timing->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    layout->addWidget(m_timing);
    // Ticks once a second to renew the elapsed time between the controller's own changes.
    // refresh() starts it when rendering begins and stops it in every other phase.
    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this,
            [this] { m_timing->setText(m_controller->timingText()); });

    // The options: the video's shape and its captions, as segments.
    m_options = new QWidget(this);
    m_options->setObjectName(QStringLiteral("renderOptions"));
    auto* options = new QGridLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setHorizontalSpacing(10);
    options->setVerticalSpacing(8);
    // Builds one labelled line of segments and appends its buttons to the given list in caption
    // order. That order matters: the handlers and refresh() match a button to its choice by index.
    const auto row = [&](int at, const QString& name, const QStringList& captions,
                         QList<QPushButton*>& list) {
        auto* label = new QLabel(name, m_options);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
        options->addWidget(label, at, 0);
        // A named group of radio buttons to a screen reader.
        auto* group = new QWidget(m_options);
        group->setAccessibleName(name);
        AccessibleRoles::setRole(group, QAccessible::Grouping);
        auto* segments = new QHBoxLayout(group);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        for (const QString& caption : captions) {
            auto* segment = new QPushButton(caption, group);
            // The style sheet below selects the segments by this property.
            segment->setProperty("segment", true);
            // Push buttons in a QDialog are auto-default otherwise, and Return could press one the
            // user did not mean.
            segment->setAutoDefault(false);
            AccessibleRoles::setRole(segment, QAccessible::RadioButton);
            segments->addWidget(segment, 1);
            list << segment;
        }
        options->addWidget(group, at, 1);
    };
    row(0, QStringLiteral("Format"), RenderDialogController::formats(), m_formatSegments);
    // The order of these captions has to match the two lists of Captions values, the one used for
    // the click handlers below and the one in refresh().
    row(1, QStringLiteral("Captions"),
        {QStringLiteral("None"), QStringLiteral("SRT + VTT"), QStringLiteral("Burned in"),
         QStringLiteral("Words")},
        m_captionSegments);
    auto* motionLabel = new QLabel(QStringLiteral("Motion"), m_options);
    motionLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    options->addWidget(motionLabel, 2, 0);
    m_motion = new ToggleSwitch(theme, m_options);
    m_motion->setObjectName(QStringLiteral("renderMotion"));
    m_motion->setAccessibleName(QStringLiteral("Motion"));
    m_motion->setToolTip(QStringLiteral("Charts build, numbers count up and photos drift"));
    options->addWidget(m_motion, 2, 1, Qt::AlignLeft);
    // clicked comes from the user and not from setChecked(), so refresh() can set the switch
    // without sending the choice back to the controller.
    connect(m_motion, &QAbstractButton::clicked, this,
            [this](bool on) { m_controller->chooseMotion(on); });
    // The tooltips rely on positions: formats() must have at least three entries, with the
    // vertical shape second and the square one third.
    m_formatSegments[1]->setToolTip(QStringLiteral("Vertical, 1080 × 1920"));
    m_formatSegments[2]->setToolTip(QStringLiteral("Square, 1080 × 1080"));
    m_captionSegments[1]->setToolTip(
        QStringLiteral("Caption files beside the video, with the same name"));
    m_captionSegments[2]->setToolTip(QStringLiteral("Captions drawn into the video's frames"));
    m_captionSegments[3]->setToolTip(
        QStringLiteral("Burned in, the word being said in the scene's accent"));
    // Each handler captures its index by value and looks the format up again on the click. The
    // button does not mark itself; refresh() does so from the controller's choices.
    for (qsizetype i = 0; i < m_formatSegments.size(); ++i)
        connect(m_formatSegments[i], &QPushButton::clicked, this, [this, i] {
            m_controller->chooseFormat(RenderDialogController::formats().value(i));
        });
    using Captions = RenderDialogController::Captions;
    // Same order as the caption segments: index 2, "Burned in", sends Captions::burned. Adding a
    // caption choice means extending the labels, this list and the one in refresh().
    const QList<Captions> choices{Captions::none, Captions::files, Captions::burned,
                                  Captions::words};
    for (qsizetype i = 0; i < m_captionSegments.size(); ++i)
        connect(m_captionSegments[i], &QPushButton::clicked, this,
                [this, choice = choices[i]] { m_controller->chooseCaptions(choice); });
    // Writes a colour with its alpha in style sheet form: red 10, green 20, blue 30 at 0.12 gives
    // "rgba(10, 20, 30, 0.12)".
    const auto tint = [](QColor colour, double alpha) {
        colour.setAlphaF(alpha);
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(alpha);
    };
    m_options->setStyleSheet(
        QStringLiteral(
            "QPushButton[segment=\"true\"] { border-radius: 0; padding: 6px 8px; color: %1; }"
            "QPushButton[chosen=\"true\"] { background: %2; color: %3;"
            " border-color: %4; }"
            // The focus ring is the text's colour, so it never reads as a second choice.
            "QPushButton[segment=\"true\"]:focus { border: 2px solid %5; }")
            .arg(theme.textSecondary.name(), tint(theme.cyan, 0.12), theme.cyan.name(),
                 tint(theme.cyan, 0.35), theme.text.name()));
    layout->addWidget(m_options);

    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("renderFailure"));
    m_failure->setWordWrap(true);
    m_failure->setFont(theme.monoFont(10.5));
    m_failure->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textMuted.name()));
    // Lets the user select the message and copy it elsewhere.
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_failure);

    m_warnings = new QLabel(this);
    m_warnings->setObjectName(QStringLiteral("renderWarnings"));
    m_warnings->setWordWrap(true);
    // Plain text, so characters such as < in a warning are shown as they are and not taken for
    // markup. It also keeps the line breaks refresh() puts between warnings.
    m_warnings->setTextFormat(Qt::PlainText);
    m_warnings->setStyleSheet(QStringLiteral("color: %1;").arg(theme.amber.name()));
    m_warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_warnings);

    m_keepNotice = new QLabel(this);
    m_keepNotice->setObjectName(QStringLiteral("renderKeepNotice"));
    m_keepNotice->setWordWrap(true);
    m_keepNotice->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    layout->addWidget(m_keepNotice);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_render = new QPushButton(QStringLiteral("Render"), this);
    m_render->setProperty("variant", QStringLiteral("filled"));
    m_reveal = new QPushButton(QStringLiteral("Reveal"), this);
    m_save = new QPushButton(QStringLiteral("Save a copy"), this);
    m_play = new QPushButton(QStringLiteral("Play"), this);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_again = new QPushButton(QStringLiteral("Render again"), this);
    // In a button's text a single & marks a shortcut letter, so a visible one is written twice.
    // button() undoes this when it compares captions.
    m_retry = new BusyButton(QStringLiteral("Start && retry"), theme.onPrimary, this);
    m_retry->setBusyLabel(QStringLiteral("Starting…"));
    m_done->setProperty("variant", QStringLiteral("filled"));
    m_retry->setProperty("variant", QStringLiteral("filled"));
    // All phases share this one row, and refresh() shows the buttons that fit. The cast gives the
    // list a single element type, since m_retry is a BusyButton.
    for (QPushButton* button : {m_cancel, m_render, m_reveal, m_save, m_play, m_done, m_close,
                                m_again, static_cast<QPushButton*>(m_retry)}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // Before the render Cancel closes the dialog; during it, it stops the render.
    connect(m_cancel, &QPushButton::clicked, this, &RenderDialog::reject);
    connect(m_render, &QPushButton::clicked, this, [this] { m_controller->renderNow(); });
    connect(m_again, &QPushButton::clicked, this, [this] { m_controller->renderAgain(); });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // reject() is virtual, so this reaches RenderDialog::reject(). In the phases that show Close
    // it passes straight on to QDialog and ends in done().
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reveal, &QPushButton::clicked, this, [this] { m_controller->reveal(); });
    connect(m_play, &QPushButton::clicked, this, [this] { m_controller->play(); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_controller->saveCopy(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { m_controller->startAndRetry(); });
    connect(m_controller.get(), &RenderDialogController::changed, this, &RenderDialog::refresh);
    // The notice callback is optional; without one the controller's messages are dropped.
    connect(m_controller.get(), &RenderDialogController::notice, this,
            [this](const QString& text, int milliseconds) {
                if (m_notice)
                    m_notice(text, milliseconds);
            });
    refresh();
}

// Covers a dialog destroyed without going through done(). The controller may have been closed
// there already, so its close() has to bear a second call. The scrim belongs to the window and
// would otherwise stay behind, dimming it.
RenderDialog::~RenderDialog() {
    m_controller->close();
    if (m_scrim)
        m_scrim->deleteLater();
}

// open() shows the dialog modally and returns at once. The refresh in the constructor could not
// set the focus because nothing was visible yet; clearing m_focusedPhase and refreshing after
// open() makes that happen now.
void RenderDialog::start() {
    open();
    m_focusedPhase.reset();
    refresh();
}

// Escape and the window's close button arrive here as well as Cancel. During a render they ask the
// controller to stop and leave the dialog open, so the user sees the outcome before closing it.
void RenderDialog::reject() {
    if (m_controller->phase() == RenderDialogController::Phase::rendering) {
        m_controller->cancel();
        return;
    }
    // The video is being copied into the project: a close now would list it without its
    // captions, which follow the copy. It takes seconds, shown by the bar.
    if (m_controller->phase() == RenderDialogController::Phase::keeping)
        return;
    QDialog::reject();
}

// Searches the formats first, then the captions, and returns the first segment with exactly this
// text, or null if there is none.
QPushButton* RenderDialog::optionButton(const QString& caption) const {
    for (QPushButton* segment : m_formatSegments + m_captionSegments) {
        if (segment->text() == caption)
            return segment;
    }
    return nullptr;
}

// Runs for accept and reject alike, so cleanup placed here covers both. The controller is closed
// before QDialog::done() hides the dialog and announces the result.
void RenderDialog::done(int result) {
    // Cancel, Done, Close and Escape alike: a render still running is dropped.
    m_controller->close();
    if (m_scrim)
        m_scrim->deleteLater();
    QDialog::done(result);
}

// isVisibleTo(this) tells whether a button would show if the dialog were shown, so the answer is
// useful before open() too. The option segments are push buttons and are included while the
// options are visible.
QList<QPushButton*> RenderDialog::visibleButtons() const {
    QList<QPushButton*> shown;
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isVisibleTo(this))
            shown << button;
    }
    return shown;
}

// Finds a button by the text the user reads: "Start && retry" is compared as "Start & retry".
// text() returns a copy, so the replacement leaves the button unchanged. Hidden buttons are found
// as well.
QPushButton* RenderDialog::button(const QString& caption) const {
    for (QPushButton* candidate : findChildren<QPushButton*>()) {
        if (candidate->text().replace(QStringLiteral("&&"), QStringLiteral("&")) == caption)
            return candidate;
    }
    return nullptr;
}

// Derives the whole display from the controller, so it may run at any time and any number of
// times. What it remembers between calls is the phase that last received the focus. Visibility is
// set before the end because mainButton() depends on it.
void RenderDialog::refresh() {
    using Phase = RenderDialogController::Phase;
    const RenderDialogController& c = *m_controller;
    const Phase phase = c.phase();
    m_title->setText(c.title());
    switch (phase) {
    case Phase::options:
    case Phase::rendering:
    case Phase::keeping:
        m_icon->setName(QStringLiteral("movie"));
        m_icon->setColor(m_theme.cyan);
        break;
    case Phase::cancelled:
        m_icon->setName(QStringLiteral("cancel"));
        m_icon->setColor(m_theme.textSecondary);
        break;
    case Phase::done:
        m_icon->setName(QStringLiteral("check_circle"));
        // A render that finished with warnings keeps the check mark but turns amber, matching the
        // colour of the warnings listed below.
        m_icon->setColor(c.warnings().isEmpty() ? m_theme.green : m_theme.amber);
        break;
    case Phase::notKept:
    case Phase::error:
        m_icon->setName(QStringLiteral("warning"));
        m_icon->setColor(m_theme.amber);
        break;
    }

    const bool rendering = phase == Phase::rendering;
    const bool choosing = phase == Phase::options;
    m_options->setVisible(choosing);
    if (choosing) {
        using Captions = RenderDialogController::Captions;
        const QList<Captions> choices{Captions::none, Captions::files, Captions::burned,
                                      Captions::words};
        for (qsizetype i = 0; i < m_formatSegments.size(); ++i) {
            QPushButton* segment = m_formatSegments[i];
            // The first format can be picked in any case; the others need the controller to offer
            // formats.
            segment->setEnabled(i == 0 || c.offersFormats());
            AccessibleRoles::setChosen(segment, RenderDialogController::formats().value(i) ==
                                                    c.choices().format);
        }
        for (qsizetype i = 0; i < m_captionSegments.size(); ++i) {
            QPushButton* segment = m_captionSegments[i];
            // No captions and separate caption files are open to every render. The two choices
            // that draw into the frames depend on the same offer as the extra formats.
            segment->setEnabled(choices[i] == Captions::none || choices[i] == Captions::files ||
                                c.offersFormats());
            AccessibleRoles::setChosen(segment, choices[i] == c.choices().captions);
        }
        m_motion->setEnabled(c.offersMotion());
        m_motion->setChecked(c.choices().motion);
    }
    m_timing->setVisible(rendering);
    m_timing->setText(c.timingText());
    // Starting a running timer would begin its second anew, and changes arriving faster than that
    // would keep it from ever firing. Hence the isActive() check.
    if (rendering && !m_ticker->isActive())
        m_ticker->start();
    else if (!rendering)
        m_ticker->stop();
    const bool keeping = phase == Phase::keeping;
    m_progress->setVisible(rendering || keeping);
    m_progressLine->setVisible(rendering && !c.progressText().isEmpty());
    // Keeping counts in percent, so the range is set afresh: the render before it may have left a
    // step count or the endless range of 0 to 0.
    if (keeping) {
        m_progress->setRange(0, 100);
        m_progress->setValue(c.keepPercent());
    }
    if (rendering) {
        // Endless until the render says how far it is, then step i of n.
        if (c.progressSteps() > 0) {
            m_progress->setRange(0, c.progressSteps());
            // Step 3 of 8 fills three eighths of the bar. A step outside the range is clamped, so
            // 9 of 8 shows a full bar; QProgressBar would ignore such a value and stay where it
            // was.
            m_progress->setValue(std::clamp(c.progressStep(), 0, c.progressSteps()));
        } else {
            // Minimum and maximum both 0 turn the bar into Qt's busy indicator, which shows
            // activity without an amount.
            m_progress->setRange(0, 0);
        }
        m_progressLine->setText(c.progressText());
    }
    // When done, the row with the file's name and details takes the place of the body text.
    m_body->setVisible(phase != Phase::done);
    m_body->setText(c.bodyText());
    m_output->setVisible(phase == Phase::done);
    if (phase == Phase::done) {
        m_outputName->setText(c.outputFileName());
        m_outputDetails->setText(c.outputDetails());
    }
    // Every warning stays listed from the moment it is told to the end of the render.
    QStringList lines;
    for (const QString& warning : c.warnings())
        lines << QStringLiteral("• ") + warning;
    m_warnings->setText(lines.join(QLatin1Char('\n')));
    // The options describe a render yet to come, so warnings the controller may still hold are not
    // shown there.
    m_warnings->setVisible(!lines.isEmpty() && phase != Phase::options);
    m_keepNotice->setText(c.keepNotice());
    m_keepNotice->setVisible(phase == Phase::done && !c.keepNotice().isEmpty());
    const bool failed = phase == Phase::error;
    const bool notKept = phase == Phase::notKept;
    // The folder's failure is the body itself; other causes are the small print under it.
    m_failure->setVisible(failed && !c.folderFailure() && !c.failureMessage().isEmpty());
    m_failure->setText(c.failureMessage());

    // Cancel is absent while the video is being kept, the phase in which reject() does nothing.
    m_cancel->setVisible(rendering || choosing);
    m_render->setVisible(choosing);
    m_again->setVisible(phase == Phase::cancelled);
    for (QPushButton* button : {m_reveal, m_play, m_done})
        button->setVisible(phase == Phase::done);
    m_save->setVisible(c.offersSaveCopy());
    // The ellipsis appears when the video could not be kept; in the other phases that offer a copy
    // the caption goes without it.
    m_save->setText(notKept ? QStringLiteral("Save a copy…") : QStringLiteral("Save a copy"));
    m_close->setVisible(failed || notKept || phase == Phase::cancelled);
    // Stays visible while starting even if the controller no longer offers the start, because its
    // busy label is what shows the wait.
    m_retry->setVisible(failed && (c.offersStart() || c.starting()));
    // refresh() runs often, so the busy state is passed on just when it changes.
    if (c.starting() != m_retry->busy())
        m_retry->setBusy(c.starting());
    // The rows shown differ from phase to phase, so the height is fitted again; the width stays at
    // 480.
    adjustSize();
    // The button that had focus may just have been hidden; a keyboard user goes on from the
    // phase's own button, never from nowhere.
    if (phase != m_focusedPhase && isVisible()) {
        // Remembered so the focus moves once per phase. Later refreshes in the same phase, such as
        // progress steps, leave it where the user has put it. The phase is not recorded while the
        // dialog is hidden, so the move is still due once it shows.
        m_focusedPhase = phase;
        if (QPushButton* next = mainButton())
            next->setFocus(Qt::OtherFocusReason);
    }
}

// Names the button a keyboard user most likely wants next in each phase. It checks isVisible()
// where a phase does not guarantee its first choice, so refresh() must have set the visibility
// before calling it.
QPushButton* RenderDialog::mainButton() const {
    using Phase = RenderDialogController::Phase;
    switch (m_controller->phase()) {
    case Phase::options:
        return m_render;
    case Phase::rendering:
    case Phase::keeping:
        // Null while the video is being kept, as Cancel is hidden then; refresh() then leaves the
        // focus alone.
        return m_cancel->isVisible() ? m_cancel : nullptr;
    case Phase::done:
        return m_done;
    case Phase::notKept:
        return m_save->isVisible() ? m_save : m_close;
    case Phase::error:
        // Starting and retrying comes first when offered; for other errors closing is what
        // remains.
        return m_retry->isVisible() ? m_retry : m_close;
    case Phase::cancelled:
        return m_again;
    }
    return nullptr;
}

} // namespace corvena
