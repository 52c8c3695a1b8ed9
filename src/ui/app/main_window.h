#pragma once

#include "ui/app/view_context.h"

#include <QMainWindow>
#include <QPointer>
#include <QScreen>

namespace corvena {

class RootState;
class RootView;

// The application window, titled "Corvena Studio", holding the root view.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(RootState& root, ViewContext context, QWidget* parent = nullptr);

    // The studio's panels, the preview and the inspector's fields all fit from here up.
    static constexpr QSize designMinimum{1180, 700};
    static constexpr QSize initialSize{1280, 820};
    // The window's minimum on a screen with this much room: the design minimum, or the room
    // when the screen (at its scale) has less.
    static QSize minimumFor(QSize available);

    RootView& rootView() const { return *m_rootView; }

protected:
    bool event(QEvent* event) override;

private:
    void fitScreen();

    RootView* m_rootView;
    QPointer<QScreen> m_screen;
};

} // namespace corvena
