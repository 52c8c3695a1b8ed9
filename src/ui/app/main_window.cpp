#include "main_window.h"

#include "ui/app/root_view.h"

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
    resize(1280, 820);
    setMinimumSize(720, 560);
}

} // namespace corvena
