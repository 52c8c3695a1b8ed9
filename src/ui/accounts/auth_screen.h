#pragma once

#include "ui/app/view_context.h"

#include <QWidget>

namespace corvena {

class AuthGate;

class AuthScreen : public QWidget {
    Q_OBJECT

public:
    AuthScreen(AuthGate& gate, ViewContext context, QWidget* parent = nullptr);
};

} // namespace corvena
