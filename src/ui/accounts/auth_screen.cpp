#include "auth_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvena {

AuthScreen::AuthScreen(AuthGate&, ViewContext, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("AuthScreen"), this));
}

} // namespace corvena
