#pragma once

#include "ui/app/view_context.h"

#include <QWidget>

namespace corvena {

class ShellState;

class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    SettingsScreen(ShellState& shell, ViewContext context, QWidget* parent = nullptr);
};

} // namespace corvena
