#pragma once

#include <QMargins>
#include <QScrollArea>

class QVBoxLayout;

namespace corvena {

// One vertical scrolling column, centred in the window and at most maxWidth wide.
class ScrollColumn : public QScrollArea {
    Q_OBJECT

public:
    ScrollColumn(int maxWidth, QMargins margins, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return m_column; }
    QWidget* body() const { return m_body; }

private:
    QWidget* m_body;
    QVBoxLayout* m_column;
};

} // namespace corvena
