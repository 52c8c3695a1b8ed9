#pragma once

#include "app/app_view.h"
#include "ui/app/view_context.h"

#include <QPointer>
#include <QWidget>

namespace corvena {

class ShellState;

// The signed-in frame: exactly one of home, studio and settings, built from scratch on every
// switch so that a view's state lives only while it is shown.
class ShellView : public QWidget {
    Q_OBJECT

public:
    ShellView(ShellState& shell, ViewContext context, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }

private:
    void rebuild();
    QWidget* build();

    ShellState& m_shell;
    ViewContext m_context;
    QPointer<QWidget> m_page;
};

} // namespace corvena
