#pragma once

#include <QColor>
#include <QWidget>

namespace corvena {

struct AppTheme;

// A rounded box filled with its colour at the theme's tint, bordered a little stronger, holding a
// dot and the label in that colour.
class StatusPill : public QWidget {
    Q_OBJECT

public:
    StatusPill(const AppTheme& theme, const QString& label, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AppTheme& m_theme;
    QString m_label;
    QColor m_color;
};

} // namespace corvena
