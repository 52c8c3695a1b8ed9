#include "main_window.h"

#include "ui/app/root_view.h"
#include "ui/widgets/input_guard.h"

#include <QLocale>

namespace corvena {

namespace {

// The input rules hold before the first view makes its controls.
RootView* guardedRootView(RootState& root, const ViewContext& context, QWidget* parent) {
    InputGuard::install();
    return new RootView(root, context, parent);
}

} // namespace

MainWindow::MainWindow(RootState& root, ViewContext context, QWidget* parent)
    : QMainWindow(parent)
    , m_rootView(guardedRootView(root, context, this)) {
    setWindowTitle(QStringLiteral("Corvena Studio"));
    // The one supported locale: numbers and dates read the same on every machine.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    setLocale(locale);
    setCentralWidget(m_rootView);
    resize(1280, 820);
    // The studio's panels, the preview and the inspector's fields all fit from here up.
    setMinimumSize(1180, 700);
}

} // namespace corvena
