#pragma once

#include "paint/app_theme.h"

#include <QWidget>

namespace corvena {

// The product's mark: a cyan disc holding a play symbol in the window colour. Drawn, so it is
// sharp at any size.
class ProductMark : public QWidget {
    Q_OBJECT

public:
    explicit ProductMark(const AppTheme& theme, int diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AppTheme& m_theme;
    int m_diameter;
};

} // namespace corvena
