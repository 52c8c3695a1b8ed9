#pragma once

#include <QAccessible>

class QWidget;

namespace corvena {

// Controls that Qt sees as plain buttons or widgets but a screen reader should hear as what they
// are: a segment or a colour swatch is a radio button with a checked state, the row of segments
// a named group, a painted mark a button. A widget opts in with setRole before it is shown; its
// checked state is the "chosen" property, which setChosen keeps and announces.
namespace AccessibleRoles {

// Installs the factory on the running application once; a second call adds none.
void install();
void setRole(QWidget* widget, QAccessible::Role role);
// Sets "chosen", restyles the widget (stylesheets select on the property) and tells assistive
// tools that its checked state changed.
void setChosen(QWidget* widget, bool chosen);

} // namespace AccessibleRoles

} // namespace corvena
