#pragma once

#include <QObject>

namespace corvena {

// The application's input rules for every window, installed once on the application:
// - a drop-down, spin box or slider takes the wheel only while it has the focus; otherwise the
//   wheel scrolls whatever holds it, so scrolling a page never changes a value on the way;
// - Space and Enter on a focused button press it, before any window shortcut of the same key.
class InputGuard : public QObject {
    Q_OBJECT

public:
    explicit InputGuard(QObject* parent = nullptr);

    // Installs one guard on the running application, owned by it; a second call adds none.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace corvena
