#pragma once

#include <QLabel>
#include <QTimer>

namespace corvena {

struct AppTheme;

// A transient notice at the bottom of its parent, above its other children. One at a time: a new
// one replaces the last. A notice given while the parent is not on screen yet waits for it, and
// its time starts once it can be read.
class Toast : public QLabel {
    Q_OBJECT

public:
    Toast(const AppTheme& theme, QWidget* parent);

    void showMessage(const QString& text, int milliseconds = 4000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void present();

    QTimer m_timer;
    int m_pendingMs = 0; // a notice waiting for its parent to be shown
};

} // namespace corvena
