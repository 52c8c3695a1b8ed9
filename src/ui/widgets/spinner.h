#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace corvena {

// A circular progress indicator. It turns only while it is visible, so nothing ticks when idle.
class Spinner : public QWidget {
    Q_OBJECT

public:
    Spinner(const QColor& color, int diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    bool turning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace corvena
