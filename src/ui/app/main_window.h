#pragma once

#include "ui/app/view_context.h"

#include <QMainWindow>

namespace corvena {

class RootState;
class RootView;

// The application window, titled "Corvena Studio", holding the root view.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(RootState& root, ViewContext context, QWidget* parent = nullptr);

    RootView& rootView() const { return *m_rootView; }

private:
    RootView* m_rootView;
};

} // namespace corvena
