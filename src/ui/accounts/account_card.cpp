#include "account_card.h"

#include "paint/app_theme.h"
#include "ui/accounts/change_password_dialog.h"
#include "ui/accounts/delete_account_dialog.h"
#include "ui/theme/style_sheet.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/card.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

namespace {

QFrame* divider(const AppTheme& theme, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(theme.border)));
    return line;
}

QPushButton* textButton(const QString& label, const QString& name, const QString& variant,
                        QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setProperty("variant", variant);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

AccountCard::AccountCard(const AppTheme& theme, AccountSession session, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_flow(std::move(session), [this] { return confirmDelete(); }) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(theme, this);
    card->setObjectName(QStringLiteral("accountCard"));
    card->setContentsMargins(18, 16, 18, 12);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    top->addWidget(new IconGlyph(QStringLiteral("account_circle"), theme.primary, 32, card));
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    m_title = new QLabel(card);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(uiFont(theme, 15, theme.titleWeight));
    names->addWidget(m_title);
    m_subtitle = new QLabel(card);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setProperty("role", QStringLiteral("muted"));
    m_subtitle->setFont(smallLabelFont(theme));
    names->addWidget(m_subtitle);
    top->addLayout(names, 1);
    auto* signOut = textButton(QStringLiteral("Sign out"), QStringLiteral("signOut"),
                               QStringLiteral("outlined"), card);
    connect(signOut, &QPushButton::clicked, this, [this] { m_flow.logout(); });
    top->addWidget(signOut, 0, Qt::AlignVCenter);
    column->addLayout(top);

    m_away = new QWidget(card);
    m_away->setObjectName(QStringLiteral("accountAway"));
    auto* away = new QHBoxLayout(m_away);
    away->setContentsMargins(0, 0, 0, 0);
    away->setSpacing(10);
    away->addWidget(new IconGlyph(QStringLiteral("cloud_off"), theme.warning, 18, m_away));
    auto* awayText = new QLabel(AccountCardFlow::awayText, m_away);
    awayText->setObjectName(QStringLiteral("accountAwayText"));
    away->addWidget(awayText, 1);
    auto* checkAgain = textButton(QStringLiteral("Retry"), QStringLiteral("accountRetry"),
                                  QStringLiteral("text"), m_away);
    checkAgain->setAccessibleName(QStringLiteral("Retry the account server"));
    connect(checkAgain, &QPushButton::clicked, this, [this] { m_flow.checkAgain(); });
    away->addWidget(checkAgain);
    column->addWidget(m_away);

    m_banner = new Card(theme, card);
    m_banner->setObjectName(QStringLiteral("verifyBanner"));
    m_banner->setTint(theme.warning);
    m_banner->setRadius(theme.controlRadius);
    m_banner->setContentsMargins(12, 6, 8, 6);
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(0, 0, 0, 0);
    banner->setSpacing(10);
    banner->addWidget(
        new IconGlyph(QStringLiteral("mark_email_unread"), theme.warning, 18, m_banner));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("verifyText"));
    banner->addWidget(m_bannerText, 1);
    auto* resend = textButton(QStringLiteral("Resend"), QStringLiteral("resend"),
                              QStringLiteral("text"), m_banner);
    connect(resend, &QPushButton::clicked, this, [this] { m_flow.resend(); });
    banner->addWidget(resend);
    column->addWidget(m_banner);

    column->addWidget(divider(theme, card));
    auto* consent = new QHBoxLayout();
    auto* consentLabel = new QLabel(QStringLiteral("Product updates & marketing emails"), card);
    consent->addWidget(consentLabel, 1);
    m_consent = new ToggleSwitch(theme, card);
    m_consent->setObjectName(QStringLiteral("consent"));
    m_consent->setAccessibleName(consentLabel->text());
    connect(m_consent, &ToggleSwitch::clicked, this,
            [this](bool checked) { m_flow.setConsent(checked); });
    consent->addWidget(m_consent);
    column->addLayout(consent);
    column->addWidget(divider(theme, card));

    auto* actions = new QHBoxLayout();
    auto* change = textButton(QStringLiteral("Change password"), QStringLiteral("changePassword"),
                              QStringLiteral("text"), card);
    connect(change, &QPushButton::clicked, this, &AccountCard::changePassword);
    actions->addWidget(change);
    actions->addStretch();
    auto* remove = textButton(QStringLiteral("Delete account"), QStringLiteral("deleteAccount"),
                              QStringLiteral("warning-text"), card);
    connect(remove, &QPushButton::clicked, this, [this] { m_flow.deleteAccount(); });
    actions->addWidget(remove);
    column->addLayout(actions);
    m_actions = {signOut, resend, m_consent, change, remove};

    connect(&m_flow, &AccountCardFlow::changed, this, &AccountCard::refresh);
    refresh();
}

void AccountCard::setSession(AccountSession session) {
    m_flow.updateSession(std::move(session));
}

bool AccountCard::confirmDelete() {
    DeleteAccountDialog dialog(m_theme, window());
    return dialog.exec() == QDialog::Accepted;
}

void AccountCard::changePassword() {
    auto* dialog = new ChangePasswordDialog(m_theme, m_flow.session(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void AccountCard::refresh() {
    m_title->setText(m_flow.title());
    m_subtitle->setText(m_flow.subtitle());
    m_banner->setVisible(m_flow.showsVerifyBanner());
    m_bannerText->setText(m_flow.verifyText());
    m_consent->setChecked(m_flow.consent());
    const bool away = m_flow.accountServerAway();
    m_away->setVisible(away);
    for (QWidget* action : m_actions) {
        action->setEnabled(!away);
        action->setToolTip(away ? AccountCardFlow::awayText : QString());
    }
    m_consent->setEnabled(!away && !m_flow.busy());
}

} // namespace corvena
