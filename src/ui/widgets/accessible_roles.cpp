/*
 * Gives chosen widgets another accessible role than Qt would. setRole stores the role as a
 * property on the widget, and roleFactory, once installed, reads it when Qt asks for an accessible
 * interface and answers with a RoleAccessible. The checked state travels the same way: setChosen
 * writes the "chosen" property, and state() reads it back when asked.
 */
#include "accessible_roles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QWidget>

namespace corvena::AccessibleRoles {

namespace {

const char* const roleProperty = "corvenaAccessibleRole";

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role) {
        if (qobject_cast<QAbstractButton*>(widget))
            addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        // An accessible name set on the widget wins; otherwise a button's label serves without its
        // mnemonic mark, so "&Play" is read as "Play".
        if (t == QAccessible::Name && text.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()))
                text = QString(button->text()).remove(QLatin1Char('&')).trimmed();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::RadioButton) {
            s.checkable = true;
            s.checked = widget()->property("chosen").toBool();
        }
        return s;
    }

    QStringList actionNames() const override {
        // The press action is put first, ahead of those the base class offers.
        if (role() == QAccessible::Button || role() == QAccessible::RadioButton)
            return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // Other actions, and a press on a disabled widget, are left to the base class.
        if (action != pressAction() || !widget()->isEnabled()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
            button->click();
            return;
        }
        // A painted control presses on Space, as a keyboard user presses it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &press);
    }
};

QAccessibleInterface* roleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(roleProperty);
    // Null means this factory does not handle the widget, so Qt goes on to its other ways of
    // making an interface.
    if (!role.isValid())
        return nullptr;
    return new RoleAccessible(widget, QAccessible::Role(role.toInt()));
}

} // namespace

void install() {
    QAccessible::installFactory(roleFactory); // Qt keeps a factory once
}

void setRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(roleProperty, int(role));
    // Qt makes a widget's interface as the widget is made (a text or a name set announces
    // itself): one made before the role was known is dropped, and the factory makes the next.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setChosen(QWidget* widget, bool chosen) {
    const QVariant before = widget->property("chosen");
    // A property not set yet does not count as false, so a first call with false still stores it
    // and restyles.
    if (before.isValid() && before.toBool() == chosen)
        return;
    widget->setProperty("chosen", chosen);
    // Setting a property alone does not make Qt match the stylesheet's property selectors again;
    // polishing anew does.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
    QAccessible::State changed;
    // The event marks which state bits changed, not their new values, so this is true for
    // unchecking too.
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvena::AccessibleRoles
