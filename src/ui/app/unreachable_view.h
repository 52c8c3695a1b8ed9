#pragma once

#include <QWidget>

namespace corvena {

class AuthGate;
struct AppTheme;

// Shown when the stored session could not be checked (no network, the account server down or
// busy): the token is kept, and the user tries again or signs in with another account.
class UnreachableView : public QWidget {
    Q_OBJECT

public:
    UnreachableView(AuthGate& gate, const AppTheme& theme, QWidget* parent = nullptr);
};

} // namespace corvena
