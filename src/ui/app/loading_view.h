#pragma once

#include <QWidget>

namespace corvena {

struct AppTheme;

// Shown while the stored session is checked: the window background and a centred cyan spinner.
class LoadingView : public QWidget {
    Q_OBJECT

public:
    explicit LoadingView(const AppTheme& theme, QWidget* parent = nullptr);
};

} // namespace corvena
