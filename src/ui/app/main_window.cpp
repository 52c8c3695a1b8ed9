#include "main_window.h"

#include "ui/app/root_view.h"
#include "ui/widgets/accessible_roles.h"
#include "ui/widgets/input_guard.h"

#include <QEvent>
#include <QLocale>
#include <QScreen>

namespace corvena {

namespace {

// The input rules hold before the first view makes its controls.
RootView* guardedRootView(RootState& root, const ViewContext& context, QWidget* parent) {
    InputGuard::install();
    AccessibleRoles::install();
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
    fitScreen();
    resize(initialSize.boundedTo(screen()->availableGeometry().size()));
}

QSize MainWindow::minimumFor(QSize available) {
    return designMinimum.boundedTo(available);
}

bool MainWindow::event(QEvent* event) {
    // A window moved to another screen, or a screen that changed its scale, fits anew; so does
    // one whose frame the window manager has just drawn (its first move), the frame being part
    // of what must fit.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show ||
        event->type() == QEvent::Move)
        fitScreen();
    return QMainWindow::event(event);
}

void MainWindow::fitScreen() {
    QScreen* here = screen();
    if (!here)
        return;
    if (m_screen != here) {
        if (m_screen)
            disconnect(m_screen, nullptr, this, nullptr);
        m_screen = here;
        connect(here, &QScreen::availableGeometryChanged, this, [this] { fitScreen(); });
    }
    // The frame takes its share of the screen too.
    const QMargins frame = frameGeometry().size() == size()
                               ? QMargins()
                               : QMargins(geometry().left() - frameGeometry().left(),
                                          geometry().top() - frameGeometry().top(),
                                          frameGeometry().right() - geometry().right(),
                                          frameGeometry().bottom() - geometry().bottom());
    const QSize available = here->availableGeometry().size().shrunkBy(frame);
    setMinimumSize(minimumFor(available));
    // A window larger than its new screen's room is made to fit it.
    if (!isMaximized() && !isFullScreen() &&
        (width() > available.width() || height() > available.height()))
        resize(size().boundedTo(available));
}

} // namespace corvena
