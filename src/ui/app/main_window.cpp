#include "main_window.h"

#include "ui/app/root_view.h"
#include "ui/widgets/input_guard.h"

#include <QLocale>

namespace corvena {

MainWindow::MainWindow(RootState& root, ViewContext context, QWidget* parent)
    : QMainWindow(parent)
    , m_rootView(new RootView(root, context, this)) {
    setWindowTitle(QStringLiteral("Corvena Studio"));
    // The one supported locale: numbers and dates read the same on every machine.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    setLocale(locale);
    setCentralWidget(m_rootView);
    InputGuard::install();
    resize(1280, 820);
    // The studio's panels, the preview and the inspector's fields all fit from here up.
    setMinimumSize(1180, 700);
}

} // namespace corvena
