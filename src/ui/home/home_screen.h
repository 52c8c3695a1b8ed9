#pragma once

#include "ui/app/view_context.h"

#include <QWidget>

namespace corvena {

class ShellState;

class HomeScreen : public QWidget {
    Q_OBJECT

public:
    HomeScreen(ShellState& shell, ViewContext context, QWidget* parent = nullptr);
};

} // namespace corvena
