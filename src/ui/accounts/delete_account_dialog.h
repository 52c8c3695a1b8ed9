#pragma once

#include <QDialog>

namespace corvena {

struct AppTheme;

// "Delete account?": Cancel answers no, Delete (amber) answers yes; any other way out is no.
class DeleteAccountDialog : public QDialog {
    Q_OBJECT

public:
    explicit DeleteAccountDialog(const AppTheme& theme, QWidget* parent = nullptr);
};

} // namespace corvena
