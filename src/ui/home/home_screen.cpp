#include "home_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvena {

HomeScreen::HomeScreen(ShellState&, ViewContext, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("HomeScreen"), this));
}

} // namespace corvena
