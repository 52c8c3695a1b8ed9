#include "settings_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvena {

SettingsScreen::SettingsScreen(ShellState&, ViewContext, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("SettingsScreen"), this));
}

} // namespace corvena
