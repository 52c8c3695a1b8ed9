#pragma once

#include <QLabel>
#include <QTimer>

namespace corvena {

struct AppTheme;

// A transient notice at the bottom of its parent. One at a time: a new one replaces the last.
class Toast : public QLabel {
    Q_OBJECT

public:
    Toast(const AppTheme& theme, QWidget* parent);

    void showMessage(const QString& text, int milliseconds = 4000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QTimer m_timer;
};

} // namespace corvena
