/*
 * Builds the side panel that edits one scene: a stage header, a scrolling column of fields and the
 * approval gate below them. Data comes in through setValues, which stores it in m_values and
 * writes it to the widgets; edits go out as signals carrying a changed copy of the stored scene,
 * and m_values waits for the next setValues. The text fields send typed and, when the editing
 * ends, typingDone, while accent, motion and chart points send changed. eventFilter hands undo and
 * redo on once a text field has none of its own.
 */
#include "inspector.h"

#include "chart_data_editor.h"
#include "images/video_cache.h"
#include "scene_media_control.h"
#include "studio_controls.h"
#include "ui/theme/icons.h"
#include "ui/widgets/accessible_roles.h"
#include "ui/widgets/toggle_switch.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace corvena {

namespace {

// The accents as a person (and a screen reader) names them, in the palette's order.
const std::array<const char*, accentPalette.size()> accentNames{"Cyan", "Violet", "Amber", "Green"};

} // namespace

// Announced as a radio button, but it does not choose itself: a click only emits tapped with its
// colour, and the ring follows when Inspector::setValues calls setChosen.
AccentSwatch::AccentSwatch(Argb colour, const QString& name, const AppTheme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_colour(colour)
    , m_theme(theme) {
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(name);
    setAccessibleName(name);
    setAccessibleDescription(QStringLiteral("Accent colour"));
    AccessibleRoles::setRole(this, QAccessible::RadioButton);
    AccessibleRoles::setChosen(this, false);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT tapped(m_colour); });
}

// Inspector::setValues calls this on its swatches each time it runs; only a real change goes on to
// the accessible state.
void AccentSwatch::setChosen(bool chosen) {
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    AccessibleRoles::setChosen(this, chosen);
}

void AccentSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The coloured square is inset by 3, leaving 22 of the 28 pixels. The ring below, 2 pixels
    // wide and centred on an inset of 1, covers pixels 0 to 2, so a gap of one pixel stays between
    // them.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    painter.fillPath(shape, QColor::fromRgba(m_colour));
    if (m_chosen || hasFocus()) {
        // Focus goes before choice: a focused swatch has the primary ring whether chosen or not,
        // an unfocused one the text colour, and that only when chosen.
        painter.setPen(QPen(hasFocus() ? m_theme.primary : m_theme.text, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

void AccentSwatch::keyPressEvent(QKeyEvent* event) {
    // Return chooses too, as it does on the painted controls around it.
    const int key = event->key();
    // click() sends the same clicked signal as the mouse does. Other keys, Space among them, keep
    // the button's own handling.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        click();
    else
        QAbstractButton::keyPressEvent(event);
}

// Only builds the panel: the stage, the scene's texts and the state of the buttons come with the
// first setValues.
Inspector::Inspector(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("inspector"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("inspectorHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 12, 14, 10);
    headerLayout->setSpacing(2);
    headerLayout->addWidget(makeCaption(QStringLiteral("Inspector"), m_theme, header));
    m_stage = new QLabel(header);
    m_stage->setObjectName(QStringLiteral("inspectorStage"));
    m_stage->setFont(theme.monoFont(13, QFont::DemiBold));
    m_stage->setStyleSheet(QStringLiteral("color: %1;").arg(theme.amber.name()));
    headerLayout->addWidget(m_stage);
    layout->addWidget(header);

    // The fields scroll; the gate stays at the bottom, whole, at every height.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("inspectorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus); // its fields take the focus, not the area
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("inspectorColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(buildBody());
    // Takes the spare height of a tall window, so the fields stay together at the top.
    columnLayout->addStretch(1);
    m_scroll->setWidget(column);
    layout->addWidget(m_scroll, 1);
    m_gate = new ApprovalGate(theme, this);
    layout->addWidget(m_gate);
}

// Qt holds back the resize event of a hidden widget until it is shown, so the fixed width set
// early in the constructor does not bring control here before m_gate exists.
void Inspector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Compact when the whole gate would leave the fields less than the room of the scene's
    // operations, its name and its duration.
    m_gate->setCompact(height() < compactBelow);
}

Inspector::~Inspector() {
    // The fields outlive this part of the destruction, and losing the focus as the window closes
    // would reach back into it.
    m_headline->disconnect(this);
    // The disconnect above drops both headline handlers, since this object is the receiver of
    // each. Removing the filters does the same for the focus-out and key handling in eventFilter.
    m_headline->removeEventFilter(this);
    m_subtitle->removeEventFilter(this);
}

// Returns a widget without a parent; the layout it is added to takes it over. The handlers
// connected here read m_values when they run, not when they are connected, so an edit starts from
// the scene set last.
QWidget* Inspector::buildBody() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("inspectorBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(14, 6, 14, 14);
    layout->setSpacing(6);

    auto* ops = new QHBoxLayout;
    ops->setSpacing(2);
    m_sceneCaption = makeCaption(QString(), m_theme, body);
    m_sceneCaption->setObjectName(QStringLiteral("sceneOps"));
    ops->addWidget(m_sceneCaption);
    ops->addStretch(1);
    m_moveLeft = makeIconButton(QStringLiteral("chevron_left"), QStringLiteral("Move left"),
                                m_theme.textSecondary, 18, body);
    m_moveRight = makeIconButton(QStringLiteral("chevron_right"), QStringLiteral("Move right"),
                                 m_theme.textSecondary, 18, body);
    m_add = makeIconButton(QStringLiteral("add"), QStringLiteral("Add scene"),
                           m_theme.textSecondary, 18, body);
    m_delete = makeIconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete scene"),
                              m_theme.textMuted, 18, body);
    for (QToolButton* button : {m_moveLeft, m_moveRight, m_add, m_delete})
        ops->addWidget(button);
    connect(m_moveLeft, &QToolButton::clicked, this, &Inspector::moveLeft);
    connect(m_moveRight, &QToolButton::clicked, this, &Inspector::moveRight);
    connect(m_add, &QToolButton::clicked, this, &Inspector::add);
    connect(m_delete, &QToolButton::clicked, this, &Inspector::remove);
    layout->addLayout(ops);
    layout->addSpacing(6);

    layout->addWidget(makeCaption(QStringLiteral("Scene"), m_theme, body));
    m_title = new QLabel(body);
    m_title->setObjectName(QStringLiteral("inspectorTitle"));
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addSpacing(4);
    layout->addWidget(makeCaption(QStringLiteral("Type"), m_theme, body));
    m_type = new QLabel(body);
    m_type->setObjectName(QStringLiteral("inspectorType"));
    m_type->setFont(m_theme.monoFont(12));
    layout->addWidget(m_type);
    layout->addSpacing(4);

    layout->addWidget(makeCaption(QStringLiteral("Duration"), m_theme, body));
    auto* stepper = new QHBoxLayout;
    m_minus =
        makeIconButton(QStringLiteral("remove"), QStringLiteral("Shorter"), m_theme.text, 16, body);
    m_minus->setObjectName(QStringLiteral("durationMinus"));
    m_duration = new QLabel(body);
    m_duration->setObjectName(QStringLiteral("durationLabel"));
    m_duration->setFont(m_theme.monoFont(13));
    m_duration->setAlignment(Qt::AlignCenter);
    m_duration->setMinimumWidth(56);
    m_plus =
        makeIconButton(QStringLiteral("add"), QStringLiteral("Longer"), m_theme.text, 16, body);
    m_plus->setObjectName(QStringLiteral("durationPlus"));
    stepper->addWidget(m_minus);
    stepper->addWidget(m_duration);
    stepper->addWidget(m_plus);
    stepper->addStretch(1);
    // Steps from the stored scene's times and not from the label, whose text is rounded to one
    // decimal.
    connect(m_minus, &QToolButton::clicked, this, [this] {
        const Scene& s = m_values.scene;
        Q_EMIT duration(stepped(s.endSeconds - s.startSeconds, -1));
    });
    connect(m_plus, &QToolButton::clicked, this, [this] {
        const Scene& s = m_values.scene;
        Q_EMIT duration(stepped(s.endSeconds - s.startSeconds, +1));
    });
    layout->addLayout(stepper);
    layout->addSpacing(4);

    layout->addWidget(makeCaption(QStringLiteral("Headline"), m_theme, body));
    m_headline = new QLineEdit(body);
    m_headline->setObjectName(QStringLiteral("inspectorHeadline"));
    // The key joins the field and the scene's id, so the keystrokes of one burst in one headline
    // share a key, while another field or scene gives a different one. setText does not emit
    // textEdited, so setValues causes no edit here.
    connect(m_headline, &QLineEdit::textEdited, this, [this](const QString& text) {
        Q_EMIT typed(m_values.scene.copyWith({.headline = text}),
                     QStringLiteral("headline:") + m_values.scene.id);
    });
    // Once its burst is recorded, the field's own undo would record the reversal as a new edit:
    // from then on Ctrl+Z is the studio's.
    connect(m_headline, &QLineEdit::editingFinished, this, [this] {
        // Return ends the editing too, with the field still in use, and setText moves the cursor
        // to the end. Its place is therefore saved and put back.
        const int cursor = m_headline->cursorPosition();
        m_headline->setText(m_headline->text()); // clears the field's own undo
        m_headline->setCursorPosition(cursor);
        Q_EMIT typingDone();
    });
    m_headline->installEventFilter(this);
    layout->addWidget(m_headline);
    layout->addSpacing(4);

    layout->addWidget(makeCaption(QStringLiteral("Subtitle"), m_theme, body));
    m_subtitle = new QPlainTextEdit(body);
    m_subtitle->setObjectName(QStringLiteral("inspectorSubtitle"));
    // Otherwise Tab would type a tab character and could not be used to leave the field.
    m_subtitle->setTabChangesFocus(true);
    m_subtitle->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fitSubtitle();
    // Wrapping can add a line without a line break being typed, so the height follows the layout's
    // size and not the text.
    connect(m_subtitle->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitSubtitle(); });
    connect(m_subtitle, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_subtitle->toPlainText();
        // Unlike textEdited, textChanged also fires when the program sets the text. Text equal to
        // the stored subtitle is no edit and is not reported.
        if (text != m_values.scene.subtitle)
            Q_EMIT typed(m_values.scene.copyWith({.subtitle = text}),
                         QStringLiteral("subtitle:") + m_values.scene.id);
    });
    m_subtitle->installEventFilter(this);
    layout->addWidget(m_subtitle);
    layout->addSpacing(4);

    layout->addWidget(makeCaption(QStringLiteral("Accent"), m_theme, body));
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(6);
    // accentNames takes its size from the palette, so one index serves both.
    for (std::size_t i = 0; i < accentPalette.size(); ++i) {
        const Argb colour = accentPalette[i];
        auto* swatch = new AccentSwatch(colour, QString::fromLatin1(accentNames[i]), m_theme, body);
        // The choice goes out in a copy of the scene; the ring moves once setValues brings that
        // accent back.
        connect(swatch, &AccentSwatch::tapped, this, [this](Argb chosen) {
            Q_EMIT changed(m_values.scene.copyWith({.accent = chosen}));
        });
        swatches->addWidget(swatch);
        m_swatches << swatch;
    }
    swatches->addStretch(1);
    layout->addLayout(swatches);
    layout->addSpacing(8);

    m_photo = new SceneMediaControl(SceneMediaControl::Kind::Photo, m_theme, body);
    layout->addWidget(m_photo);
    layout->addSpacing(4);
    m_video = new SceneMediaControl(SceneMediaControl::Kind::Video, m_theme, body);
    layout->addWidget(m_video);
    layout->addSpacing(4);

    auto* motion = new QHBoxLayout;
    motion->addWidget(makeCaption(QStringLiteral("Motion"), m_theme, body));
    motion->addStretch(1);
    m_motion = new ToggleSwitch(m_theme, body);
    m_motion->setObjectName(QStringLiteral("inspectorMotion"));
    m_motion->setAccessibleName(QStringLiteral("Motion"));
    m_motion->setToolTip(QStringLiteral("Charts build, numbers count up and photos drift"));
    // clicked is not emitted by setChecked, so setValues can set the switch without sending an
    // edit.
    connect(m_motion, &QAbstractButton::clicked, this,
            [this](bool on) { Q_EMIT changed(m_values.scene.copyWith({.motion = on})); });
    motion->addWidget(m_motion);
    layout->addLayout(motion);

    // Empty until setValues meets a chart scene and puts an editor into it.
    m_chartBox = new QWidget(body);
    auto* chartLayout = new QVBoxLayout(m_chartBox);
    chartLayout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_chartBox);
    return body;
}

void Inspector::fitSubtitle() {
    // Two lines of text, growing to three as the text wraps, and the frame's padding; a plain
    // text document measures its height in lines.
    const int lines =
        std::clamp(int(m_subtitle->document()->documentLayout()->documentSize().height()), 2, 3);
    // With a line spacing of 16 pixels, two lines give 32 + 22 = 54 and three give 70. A longer
    // text keeps that height and scrolls.
    m_subtitle->setFixedHeight(m_subtitle->fontMetrics().lineSpacing() * lines + 22);
}

// Sees the events of both text fields before they do. Returning true keeps a key from the field;
// the focus-out is only noted and still reaches it.
bool Inspector::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_subtitle && event->type() == QEvent::FocusOut) {
        // A plain text editor has no editingFinished, so the end of its burst is taken from the
        // loss of focus. Clearing the stacks does for the subtitle what setText does for the
        // headline.
        m_subtitle->document()->clearUndoRedoStacks();
        Q_EMIT typingDone();
    }
    if ((watched == m_headline || watched == m_subtitle) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // While a burst is being typed the field has steps of its own and takes them back itself.
        // Only when it has none left does the shortcut leave the field as a signal.
        const bool ownUndo = watched == m_headline ? m_headline->isUndoAvailable()
                                                   : m_subtitle->document()->isUndoAvailable();
        const bool ownRedo = watched == m_headline ? m_headline->isRedoAvailable()
                                                   : m_subtitle->document()->isRedoAvailable();
        if (key->matches(QKeySequence::Undo) && !ownUndo) {
            Q_EMIT undo();
            return true;
        }
        // Ctrl+Y is tested by itself because the platform's standard Redo may be another shortcut,
        // such as Ctrl+Shift+Z.
        if ((key->matches(QKeySequence::Redo) ||
             key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Y)) &&
            !ownRedo) {
            Q_EMIT redo();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Half a second a press, held between 1 and 15 seconds: 3.0 becomes 3.5 or 2.5, 15.0 stays when
// made longer, and a scene of 20 seconds lands on 15.0 with either button.
double Inspector::stepped(double length, int direction) {
    return std::clamp(length + 0.5 * direction, 1.0, 15.0);
}

void Inspector::setValues(const Values& values) {
    const Scene& scene = values.scene;
    m_stage->setText(values.stageName);
    // The index counts from 0 and is shown from 1: index 2 of 5 reads "SCENE 3 / 5".
    m_sceneCaption->setText(
        QStringLiteral("SCENE %1 / %2").arg(values.index + 1).arg(values.count));
    // Of three scenes, index 0 can only move right and index 2 only left. A single scene can do
    // neither, nor be deleted.
    m_moveLeft->setEnabled(values.index >= 1);
    m_moveRight->setEnabled(values.index < values.count - 1);
    const bool canDelete = values.count >= 2;
    // The icon is made anew only when the state flips. The property marks the first call, which
    // has to set the icon even if m_deleteEnabled already equals canDelete.
    if (canDelete != m_deleteEnabled || !m_delete->property("painted").isValid()) {
        m_deleteEnabled = canDelete;
        m_delete->setProperty("painted", true);
        m_delete->setEnabled(canDelete);
        m_delete->setIcon(Icons::icon(QStringLiteral("delete_outline"),
                                      canDelete ? m_theme.amber : m_theme.textMuted, 18));
    }
    const QString number = QString::number(values.index + 1);
    m_headline->setAccessibleName(QStringLiteral("Headline of scene ") + number);
    m_subtitle->setAccessibleName(QStringLiteral("Subtitle of scene ") + number);
    m_title->setText(scene.title);
    m_type->setText(scene.type);
    m_duration->setText(QString::number(scene.endSeconds - scene.startSeconds, 'f', 1) +
                        QLatin1Char('s'));

    // Replaced only when the scene says otherwise, so typing keeps its cursor.
    m_values = values;
    if (m_headline->text() != scene.headline) {
        m_headline->setText(scene.headline);
        // A headline longer than its field shows its start, not its end.
        const int room = m_headline->isVisible() ? m_headline->width() : panelWidth - 28;
        // setText leaves the cursor at the end, which would scroll a long headline to its tail; a
        // focused field is left as it is. Before the panel shows, the field has no final width, so
        // room is the panel's width less the body's two margins of 14.
        if (!m_headline->hasFocus() &&
            m_headline->fontMetrics().horizontalAdvance(scene.headline) > room - 16)
            m_headline->setCursorPosition(0);
    }
    if (m_subtitle->toPlainText() != scene.subtitle) {
        // Keeps textChanged from running for text that comes from the scene. The document's layout
        // is another object and still reports its size, so fitSubtitle follows the new text.
        const QSignalBlocker quiet(m_subtitle);
        m_subtitle->setPlainText(scene.subtitle);
    }
    // Compared by colour, so an accent outside the palette leaves no swatch chosen.
    for (AccentSwatch* swatch : m_swatches)
        swatch->setChosen(swatch->colour() == scene.accent);
    m_motion->setChecked(scene.motion);
    // The note under the photo comes from the stored query: "bees" gives Found for “bees”, and an
    // empty query gives no note.
    m_photo->setValues({values.index + 1, scene.imageUrl,
                        scene.imageQuery.isEmpty()
                            ? QString()
                            : QStringLiteral("Found for “%1”").arg(scene.imageQuery),
                        values.searchingPhoto});
    // A video in the video cache is one the image source found.
    const bool foundVideo =
        !scene.videoUrl.isEmpty() &&
        scene.videoUrl.startsWith(VideoCache::defaultFolder() + QLatin1Char('/'));
    // The slash added to the folder in the test above keeps a neighbouring folder whose name
    // merely starts the same from counting as the cache.
    m_video->setValues({values.index + 1, scene.videoUrl,
                        foundVideo ? QStringLiteral("Found by the image source") : QString(),
                        values.searchingVideo});

    // One editor serves successive chart scenes, since setData rebuilds its rows when the scene's
    // id changes. It is made at the first chart and dropped at the first scene that is none.
    if (scene.isChart()) {
        if (!m_chart) {
            m_chart = new ChartDataEditor(m_theme, m_chartBox);
            m_chartBox->layout()->addWidget(m_chart);
            connect(m_chart, &ChartDataEditor::changed, this,
                    [this](const QList<ChartDatum>& points) {
                        Q_EMIT changed(m_values.scene.copyWith({.chartData = points}));
                    });
        }
        // The accent colours the squares too: a new accent on the same scene restyles them without
        // a rebuild, so a field being typed in survives it.
        m_chart->setData(scene.id, scene.chartData, QColor::fromRgba(scene.accent));
    } else if (m_chart) {
        // Gone with its fields when the scene is no chart.
        m_chart->hide();
        // Deletion waits for the event loop, hence the hide before it. Clearing the pointer at
        // once makes the next chart scene build a new editor instead of using the one about to go.
        m_chart->deleteLater();
        m_chart = nullptr;
    }
    // The gate's state travels inside the same Values, so one call updates the fields and the gate
    // together.
    m_gate->setValues(values.gate);
}

} // namespace corvena
