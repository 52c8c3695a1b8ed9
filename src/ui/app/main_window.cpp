#include "main_window.h"

#include "ui/app/root_view.h"

namespace corvena {

MainWindow::MainWindow(RootState& root, ViewContext context, QWidget* parent)
    : QMainWindow(parent)
    , m_rootView(new RootView(root, context, this)) {
    setWindowTitle(QStringLiteral("Corvena Studio"));
    setCentralWidget(m_rootView);
    resize(1280, 820);
    setMinimumSize(720, 560);
}

} // namespace corvena
