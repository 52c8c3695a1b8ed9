#pragma once

#include "paint/app_theme.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace corvena {

// One 40 × 40 rail button: its accent at 16 % behind it and the icon in the accent while it is
// the rail's current button, a grey icon otherwise.
class RailButton : public QAbstractButton {
    Q_OBJECT

public:
    RailButton(const QString& icon, const QString& tooltip, const QColor& accent,
               const AppTheme& theme, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool highlighted() const { return m_highlighted; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_accent;
    const AppTheme& m_theme;
    bool m_highlighted = false;
};

// The 56-pixel column left of the side panel: Images, Clips, Voice, Music, then the agent chat.
class LeftRail : public QWidget {
    Q_OBJECT

public:
    static constexpr int railWidth = 56;
    static constexpr int agentIndex = 4;

    explicit LeftRail(const AppTheme& theme, QWidget* parent = nullptr);

    void setRailIndex(int index);
    RailButton* button(int index) const { return m_buttons[index]; }

Q_SIGNALS:
    void selected(int index);

private:
    QList<RailButton*> m_buttons;
};

} // namespace corvena
