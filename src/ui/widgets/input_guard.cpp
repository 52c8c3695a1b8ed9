#include "input_guard.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

namespace corvena {

namespace {

// The value control a wheel event over this widget would change: the widget itself, or the spin
// box or drop-down whose inner field it is.
QWidget* valueControl(QWidget* widget) {
    for (int depth = 0; widget && depth < 2; ++depth, widget = widget->parentWidget()) {
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
            return widget;
        if (qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget))
            return widget;
    }
    return nullptr;
}

bool focused(const QWidget* control) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

bool pressKey(const QKeyEvent* key) {
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return plain && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
                     key->key() == Qt::Key_Enter);
}

bool isReturn(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

InputGuard::InputGuard(QObject* parent)
    : QObject(parent) {}

void InputGuard::install() {
    if (!qApp || qApp->findChild<InputGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new InputGuard(qApp));
}

bool InputGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show: {
        // A real wheel gives the focus to a control that takes it from the wheel before any
        // filter sees the turn: such controls take the focus by click and Tab only. (On show
        // too, for a control polished before the guard was there.)
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && valueControl(widget) == widget &&
            (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    case QEvent::Wheel: {
        QWidget* control = valueControl(qobject_cast<QWidget*>(watched));
        if (!control || focused(control))
            return false;
        // Scrolls the nearest scroll area around the control instead, as if the control were not
        // there. (Qt does not pass a wheel event sent by the application on to parents.)
        auto* wheel = static_cast<QWheelEvent*>(event);
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
            if (!area || area->viewport() != up)
                continue;
            QWheelEvent passed(up->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                               wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                               wheel->modifiers(), wheel->phase(), wheel->inverted(),
                               wheel->source());
            QApplication::sendEvent(up, &passed);
            break;
        }
        return true;
    }
    case QEvent::ShortcutOverride: {
        // The focused button claims its keys, so a window shortcut of Space does not take them.
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && button->isEnabled() && pressKey(key)) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isReturn(key) || !pressKey(key))
            return false;
        // Push buttons in dialogs already take Enter (their default button); elsewhere Enter on
        // a focused push or tool button presses it, like Space.
        auto* push = qobject_cast<QPushButton*>(watched);
        if (push && (push->autoDefault() || push->isDefault()))
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !(push || qobject_cast<QToolButton*>(watched)) || !button->isEnabled())
            return false;
        if (button->property("busy").toBool())
            return true; // a busy button that kept the focus takes no press
        button->animateClick();
        return true;
    }
    default:
        return false;
    }
}

} // namespace corvena
