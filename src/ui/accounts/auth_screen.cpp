/*
 * Builds the sign-in card once, then shows, hides and relabels its parts to match a SignInFlow.
 * Edits and clicks go from the controls into the flow; its changed signal leads back to refresh(),
 * which reads the flow and updates the widgets. Typed text travels one way: refresh() does not
 * write the line edits' text, so a value set on the flow from elsewhere does not appear in them.
 * The build functions must run before the first refresh(), which uses their widgets without null
 * checks. A session leaves through the onAuthed callback to the gate.
 */
#include "auth_screen.h"

#include "accounts/auth_gate.h"
#include "paint/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/product_mark.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/toast.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvena {

namespace {

// The consent row toggles when pressed anywhere outside its box.
class ClickableRow : public QWidget {
public:
    // Pass a callable: an empty std::function would throw at the first release.
    ClickableRow(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The row still receives the release after the pointer has slid off it with the button held,
    // so the position is tested and sliding off cancels the click. A left click on the box is
    // taken by the box and does not arrive here, which keeps one click from toggling consent
    // twice.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (isEnabled() && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// The placeholder disappears once something is typed, so the hint also feeds the accessible texts:
// "What do you want to make? (optional)" gives the name "What do you want to make?" and keeps the
// full hint as description.
QLineEdit* field(const QString& hint, const QString& name, QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setPlaceholderText(hint);
    input->setObjectName(name);
    // The hint, without "(optional)", is what the field is for; it stays as its description.
    input->setAccessibleName(QString(hint).remove(QStringLiteral(" (optional)")));
    input->setAccessibleDescription(hint);
    return input;
}

// One pixel high and free to grow sideways; the divider gives its two rules equal stretch, which
// keeps the label between them centred.
QFrame* rule(const AppTheme& theme, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(theme.border)));
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

} // namespace

// The callbacks hold the gate by reference and m_context holds references to the theme and the
// desktop, so all three must outlive this screen. The device token is passed as a callable, so the
// gate is asked at each call instead of once at construction.
AuthScreen::AuthScreen(AuthGate& gate, ViewContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_flow(SignInFlow::Inputs{
          .client = gate.client(),
          .onAuthed = [&gate](Session session) { gate.onAuthed(std::move(session)); },
          .desktop = context.desktop,
          .deviceToken = [&gate] { return gate.deviceToken(); }}) {
    setObjectName(QStringLiteral("page"));
    // Without this attribute a QWidget subclass does not paint a background set by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop of its own: its fields scroll it
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget(scroll);
    auto* grid = new QGridLayout(canvas);
    grid->setContentsMargins(24, 32, 24, 32);
    // The empty outer rows and columns share the spare room equally, which centres the card in
    // cell (1, 1). When there is no spare room they shrink to nothing and the scroll area takes
    // over.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(buildCard(), 1, 1);
    scroll->setWidget(canvas);
    layout->addWidget(scroll);
    // A child of the screen, not of the canvas, so it does not scroll away with the form; made
    // after the scroll area, it is stacked above it.
    m_toast = new Toast(context.theme, this);

    connect(&m_flow, &SignInFlow::changed, this, &AuthScreen::refresh);
    connect(&m_flow, &SignInFlow::notice, m_toast, &Toast::showMessage);
    // The flow signals only later changes, so the first texts and visibilities are set here.
    refresh();
}

// Creates the controls of both forms at once; refresh() picks the visible ones. Switching forms
// therefore only hides a field, and what was typed in it is still there on the way back.
QWidget* AuthScreen::buildCard() {
    const AppTheme& theme = m_context.theme;
    // Made without a parent: adding it to the grid in the constructor hands it to the canvas,
    // which then owns it.
    auto* card = new Card(theme);
    card->setObjectName(QStringLiteral("authCard"));
    // Equal limits fix the width at 420; the side margins of 28 each leave 364 for the column.
    card->setMaximumWidth(420);
    card->setMinimumWidth(420);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->setContentsMargins(28, 28, 28, 24);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* brand = new QHBoxLayout();
    brand->setSpacing(10);
    brand->addWidget(new ProductMark(theme, 32, card));
    auto* title = new QLabel(QStringLiteral("Corvena Studio"), card);
    title->setFont(uiFont(theme, 20, QFont::Bold));
    brand->addWidget(title);
    brand->addStretch();
    column->addLayout(brand);

    m_heading = new QLabel(card);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setFont(uiFont(theme, 16, theme.titleWeight));
    m_heading->setProperty("role", QStringLiteral("secondary"));
    column->addWidget(m_heading);
    column->addSpacing(4);

    m_name = field(QStringLiteral("Name"), QStringLiteral("name"), card);
    m_email = field(QStringLiteral("Email"), QStringLiteral("email"), card);
    // Hints guide an input method or on-screen keyboard; they do not check what is typed.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password = field(QStringLiteral("Password"), QStringLiteral("password"), card);
    m_password->setEchoMode(QLineEdit::Password);
    m_useCase = field(QStringLiteral("What do you want to make? (optional)"),
                      QStringLiteral("useCase"), card);
    m_source = new QComboBox(card);
    m_source->setObjectName(QStringLiteral("source"));
    m_source->setPlaceholderText(QStringLiteral("How did you hear about us? (optional)"));
    m_source->setAccessibleName(QStringLiteral("How did you hear about us?"));
    m_source->setAccessibleDescription(m_source->placeholderText());
    m_source->addItems(SignInFlow::sourceAnswers);
    // With no current item the box shows its placeholder, and no answer is written to the flow
    // until the user picks one.
    m_source->setCurrentIndex(-1);

    // textEdited reports the user's edits only; text set by setText() would not reach the flow
    // through these connections.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_flow.name = text; });
    connect(m_email, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_flow.email = text; });
    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_flow.password = text; });
    connect(m_useCase, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_flow.useCase = text; });
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        // itemText() of a negative index is an empty string, which must not be stored as an
        // answer.
        if (index >= 0)
            m_flow.source = m_source->itemText(index);
    });
    // Enter submits from the two fields that both forms share.
    for (QLineEdit* input : {m_email, m_password})
        connect(input, &QLineEdit::returnPressed, this, [this] { m_flow.submit(); });

    column->addWidget(m_name);
    column->addWidget(m_email);
    column->addWidget(m_password);
    column->addWidget(m_useCase);
    column->addWidget(m_source);
    column->addWidget(buildConsentRow(card));

    m_forgot = new QPushButton(QStringLiteral("Forgot password?"), card);
    m_forgot->setObjectName(QStringLiteral("forgot"));
    m_forgot->setProperty("variant", QStringLiteral("text"));
    m_forgot->setCursor(Qt::PointingHandCursor);
    connect(m_forgot, &QPushButton::clicked, this, [this] { m_flow.forgot(); });
    column->addWidget(m_forgot, 0, Qt::AlignRight);

    m_error = new QLabel(card);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setProperty("role", QStringLiteral("error"));
    column->addWidget(m_error);

    // The label starts empty because it depends on the flow; refresh() fills it from mainButton().
    m_submit = new BusyButton(QString(), theme.onPrimary, card);
    m_submit->setObjectName(QStringLiteral("submit"));
    m_submit->setProperty("variant", QStringLiteral("filled"));
    m_submit->setMinimumHeight(40);
    m_submit->setCursor(Qt::PointingHandCursor);
    connect(m_submit, &QPushButton::clicked, this, [this] { m_flow.submit(); });
    column->addWidget(m_submit);

    m_switch = new QPushButton(card);
    m_switch->setObjectName(QStringLiteral("switchForm"));
    m_switch->setProperty("variant", QStringLiteral("text"));
    m_switch->setCursor(Qt::PointingHandCursor);
    connect(m_switch, &QPushButton::clicked, this, [this] { m_flow.switchForm(); });
    column->addWidget(m_switch, 0, Qt::AlignHCenter);

    column->addWidget(buildSocialSection(card));
    return card;
}

QWidget* AuthScreen::buildConsentRow(QWidget* parent) {
    m_consentRow = new ClickableRow([this] { m_flow.toggleConsent(); }, parent);
    m_consentRow->setObjectName(QStringLiteral("consentRow"));
    auto* row = new QHBoxLayout(m_consentRow);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    m_consent = new QCheckBox(m_consentRow);
    m_consent->setObjectName(QStringLiteral("consent"));
    m_consent->setAccessibleName(QStringLiteral("Send me product updates and tips"));
    // clicked, unlike toggled, is not emitted by setChecked(), so the setChecked() in refresh()
    // cannot call back into this handler.
    connect(m_consent, &QCheckBox::clicked, this, [this](bool checked) {
        m_flow.consent = checked;
        refresh();
    });
    row->addWidget(m_consent, 0, Qt::AlignTop);
    auto* text = new QLabel(
        QStringLiteral(
            "Send me product updates and tips. You can unsubscribe any time in settings."),
        m_consentRow);
    text->setWordWrap(true);
    text->setProperty("role", QStringLiteral("secondary"));
    // Lets a press on the text fall through to the row, which does the toggling.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    return m_consentRow;
}

// Stacks two blocks, the provider buttons and the waiting line; refresh() shows one or the other
// according to polling().
QWidget* AuthScreen::buildSocialSection(QWidget* parent) {
    const AppTheme& theme = m_context.theme;
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);

    // One container for the divider and the buttons, so a single setVisible() hides them together.
    m_providers = new QWidget(section);
    auto* providers = new QVBoxLayout(m_providers);
    providers->setContentsMargins(0, 0, 0, 0);
    providers->setSpacing(12);
    auto* divider = new QHBoxLayout();
    divider->addWidget(rule(theme, m_providers), 1);
    auto* label = new QLabel(QStringLiteral("or continue with"), m_providers);
    label->setProperty("role", QStringLiteral("muted"));
    label->setFont(smallLabelFont(theme));
    divider->addWidget(label);
    divider->addWidget(rule(theme, m_providers), 1);
    providers->addLayout(divider);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_github = new QPushButton(Icons::icon(QStringLiteral("code"), theme.text),
                               QStringLiteral("GitHub"), m_providers);
    m_github->setObjectName(QStringLiteral("github"));
    m_google = new QPushButton(Icons::icon(QStringLiteral("public"), theme.text),
                               QStringLiteral("Google"), m_providers);
    m_google->setObjectName(QStringLiteral("google"));
    for (QPushButton* button : {m_github, m_google}) {
        button->setProperty("variant", QStringLiteral("outlined"));
        button->setMinimumHeight(38);
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button, 1);
    }
    connect(m_github, &QPushButton::clicked, this,
            [this] { m_flow.oauth(QStringLiteral("github")); });
    connect(m_google, &QPushButton::clicked, this,
            [this] { m_flow.oauth(QStringLiteral("google")); });
    providers->addLayout(buttons);
    column->addWidget(m_providers);

    m_waiting = new QWidget(section);
    m_waiting->setObjectName(QStringLiteral("waiting"));
    auto* waiting = new QHBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 6, 0, 0);
    waiting->setSpacing(10);
    waiting->addStretch();
    waiting->addWidget(new Spinner(theme.primary, 16, m_waiting));
    auto* wait = new QLabel(QStringLiteral("Waiting for the browser…"), m_waiting);
    wait->setProperty("role", QStringLiteral("secondary"));
    waiting->addWidget(wait);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_waiting);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // Cancel is not among the controls refresh() disables, so it stays usable while the flow is
    // busy.
    connect(cancel, &QPushButton::clicked, this, [this] { m_flow.cancelPolling(); });
    waiting->addWidget(cancel);
    waiting->addStretch();
    column->addWidget(m_waiting);
    return section;
}

// Copies the flow's whole state each time, so it may be called after any change. Only the focus
// handling depends on the previous call, through m_wasBusy.
void AuthScreen::refresh() {
    const bool registering = m_flow.registering();
    const bool busy = m_flow.busy();
    // The fields are disabled while the server answers, which drops the focus: it goes back
    // where it was, or to the password when the server refused (the field to retype).
    if (busy && !m_wasBusy) {
        QWidget* focus = QApplication::focusWidget();
        // Must be read before the controls are disabled below. Focus outside this screen is stored
        // as null, so it is not pulled here afterwards; the QPointer also turns null if the widget
        // is destroyed meanwhile.
        m_focusBeforeBusy = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    // True only on the call where busy goes from true to false, so it must be computed before
    // m_wasBusy is overwritten.
    const bool answered = m_wasBusy && !busy;
    m_wasBusy = busy;
    m_heading->setText(m_flow.heading());
    m_name->setVisible(registering);
    m_useCase->setVisible(registering);
    m_source->setVisible(registering);
    m_consentRow->setVisible(registering);
    m_forgot->setVisible(!registering);
    m_consent->setChecked(m_flow.consent);
    // Until an answer is chosen the list shows its hint in the muted colour, as the inputs do.
    m_source->setStyleSheet(
        m_flow.source
            ? QString()
            : QStringLiteral("QComboBox { color: %1; }").arg(cssColor(m_context.theme.textMuted)));
    // Disabling the consent row also disables the box inside it. The submit button is left out
    // because setBusy() handles it.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_name, m_email, m_password, m_useCase, m_source,
                                         m_consentRow, m_forgot, m_switch, m_github, m_google})
        control->setEnabled(!busy);
    m_error->setVisible(m_flow.error().has_value());
    m_error->setText(m_flow.error().value_or(QString()));
    m_submit->setLabel(m_flow.mainButton());
    m_submit->setBusy(busy);
    m_switch->setText(m_flow.switchLink());
    m_providers->setVisible(!m_flow.polling());
    m_waiting->setVisible(m_flow.polling());
    // Comes last, since a disabled or hidden widget cannot take the focus. For example, Enter in
    // the e-mail field followed by an error moves the focus to the password; without an error it
    // returns to the e-mail field.
    if (answered && m_focusBeforeBusy) {
        QWidget* target =
            m_flow.error() && m_password->isVisible() ? m_password : m_focusBeforeBusy.get();
        // The saved widget may belong to the form that is now hidden.
        if (target->isVisible() && target->isEnabled())
            target->setFocus(Qt::OtherFocusReason);
        // Selected text is replaced by the next key typed. This also applies without an error when
        // the password had the focus before.
        if (target == m_password)
            m_password->selectAll();
    }
}

void AuthScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once the switch that shows this view has settled.
    QTimer::singleShot(0, this, [this] {
        // The state may have changed before the timer fires, hence the checks. E-mail is chosen
        // because both forms show it, while the name appears only when registering.
        if (isVisible() && m_email->isVisible() && m_email->isEnabled())
            m_email->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace corvena
