#pragma once

class QWidget;

namespace corvena {

class ShellState;
struct ViewContext;

// The studio view for the shell's current project. Built afresh each time the shell opens the
// studio; it reports back only through the shell (go home, go to settings).
QWidget* createStudioPage(ShellState& shell, const ViewContext& context, QWidget* parent);

} // namespace corvena
