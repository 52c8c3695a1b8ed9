#pragma once

#include <QColor>
#include <QWidget>

namespace corvena {

struct AppTheme;

// A rounded surface with a thin border; its children are laid out inside the padding. A tint
// makes it a banner: the fill and border become that colour at the theme's tint opacities.
class Card : public QWidget {
    Q_OBJECT

public:
    explicit Card(const AppTheme& theme, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    void setRadius(int radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AppTheme& m_theme;
    QColor m_tint;
    int m_radius;
};

} // namespace corvena
