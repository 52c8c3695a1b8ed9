#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace corvena {

// A small dot of a colour followed by a label in that colour (a legend entry or a row status).
class StatusDot : public QWidget {
    Q_OBJECT

public:
    StatusDot(const QString& label, const QColor& color, const QFont& font,
              QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    const QColor& color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QColor m_color;
};

} // namespace corvena
