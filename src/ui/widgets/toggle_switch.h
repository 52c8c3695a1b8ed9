#pragma once

#include <QAbstractButton>

namespace corvena {

struct AppTheme;

// An on/off switch: a rounded track, cyan when on, with a round knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(const AppTheme& theme, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AppTheme& m_theme;
};

} // namespace corvena
