#pragma once

#include "models/capability.h"

#include <QList>
#include <QWidget>

namespace corvena {

struct AppTheme;

// The capability cards: three columns, each card 2.6 times as wide as high, 12 apart.
class CapabilityGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int columns = 3;
    static constexpr int spacing = 12;
    static constexpr double aspect = 2.6;

    CapabilityGrid(const AppTheme& theme, const QList<Capability>& rows, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(300)}; }
    // The card of each row, in table order.
    const QList<QWidget*>& cards() const { return m_cards; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSizeF cardSize(int width) const;

    QList<QWidget*> m_cards;
};

} // namespace corvena
