#pragma once

#include <QColor>
#include <QWidget>

namespace corvena {

// One Material icon as a small widget of its own size.
class IconGlyph : public QWidget {
    Q_OBJECT

public:
    IconGlyph(const QString& name, const QColor& color, int pixelSize, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_color;
    int m_size;
};

} // namespace corvena
