/*
 * Lays out a centred message with two or three buttons and connects each button straight to the
 * gate. The view keeps no state of its own and reads canOpenProjects() once, while it is built, so
 * a later change of that answer shows only in a newly built view. What follows a click is up to
 * the gate.
 */
#include "unreachable_view.h"

#include "accounts/auth_gate.h"
#include "paint/app_theme.h"
#include "ui/theme/theme_fonts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

UnreachableView::UnreachableView(AuthGate& gate, const AppTheme& theme, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which keeps the group in the
    // middle with or without the optional button.
    layout->addStretch();

    auto* message =
        new QLabel(QStringLiteral("Could not reach the server. Check your network."), this);
    message->setObjectName(QStringLiteral("unreachable"));
    message->setAlignment(Qt::AlignCenter);
    message->setFont(uiFont(theme, 16, theme.titleWeight));
    layout->addWidget(message, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    auto* retry = new QPushButton(QStringLiteral("Retry"), this);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setProperty("variant", QStringLiteral("filled"));
    retry->setMinimumHeight(40);
    retry->setMinimumWidth(160);
    retry->setDefault(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setFont(uiFont(theme, theme.bodyFontSize, QFont::DemiBold));
    // The gate is the receiver, so Qt drops the connection when either the button or the gate is
    // destroyed.
    connect(retry, &QPushButton::clicked, &gate, &AuthGate::retry);
    layout->addWidget(retry, 0, Qt::AlignHCenter);

    // Projects and renders are on this machine: a user the server knew may work on meanwhile.
    if (gate.canOpenProjects()) {
        layout->addSpacing(4);
        auto* open = new QPushButton(QStringLiteral("Open my projects"), this);
        open->setObjectName(QStringLiteral("openProjects"));
        open->setProperty("variant", QStringLiteral("outlined"));
        open->setMinimumHeight(40);
        open->setMinimumWidth(160);
        open->setCursor(Qt::PointingHandCursor);
        open->setFont(uiFont(theme, theme.bodyFontSize, QFont::DemiBold));
        // Tells screen reader users what works offline, which the button's label does not say.
        open->setAccessibleDescription(
            QStringLiteral("Home, the studio and renders work; account actions wait for the "
                           "account server"));
        connect(open, &QPushButton::clicked, &gate, &AuthGate::openProjects);
        layout->addWidget(open, 0, Qt::AlignHCenter);
    }

    auto* other = new QPushButton(QStringLiteral("Sign in with another account"), this);
    other->setObjectName(QStringLiteral("signInInstead"));
    other->setProperty("variant", QStringLiteral("text"));
    other->setCursor(Qt::PointingHandCursor);
    other->setFont(uiFont(theme, theme.bodyFontSize));
    connect(other, &QPushButton::clicked, &gate, &AuthGate::showSignIn);
    layout->addWidget(other, 0, Qt::AlignHCenter);
    layout->addStretch();
    // Giving the focus to the view passes it to Retry, so a caller need not know the button.
    setFocusProxy(retry);
}

} // namespace corvena
