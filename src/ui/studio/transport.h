#pragma once

#include "paint/app_theme.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvena {

// The scrub bar: a 3-pixel track, cyan left of the thumb and slate right of it, and a cyan
// thumb of radius 6. Pressing or dragging reports positions continuously.
class ScrubSlider : public QWidget {
    Q_OBJECT

public:
    explicit ScrubSlider(const AppTheme& theme, QWidget* parent = nullptr);

    void setRange(double maximum);
    void setValue(double value);
    double maximum() const { return m_maximum; }
    // The value as shown: limited to 0 to the maximum.
    double shownValue() const;
    double valueAt(qreal x) const;
    qreal thumbCentre() const;

Q_SIGNALS:
    void scrubbed(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    const AppTheme& m_theme;
    double m_maximum = 0;
    double m_value = 0;
};

// Play or pause, the time, the scrub bar, the total and a speaker.
class Transport : public QWidget {
    Q_OBJECT

public:
    explicit Transport(const AppTheme& theme, QWidget* parent = nullptr);

    void setValues(double playhead, double total, bool playing);
    // Seconds as m:ss, the seconds rounded half up; 59.5 s and more carries into the minutes.
    static QString fmt(double seconds);

    QToolButton* playButton() const { return m_play; }
    ScrubSlider* slider() const { return m_slider; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* totalLabel() const { return m_total; }

Q_SIGNALS:
    void toggle();
    void scrub(double seconds);

private:
    const AppTheme& m_theme;
    QToolButton* m_play;
    QLabel* m_time;
    ScrubSlider* m_slider;
    QLabel* m_total;
    std::optional<bool> m_playing;
};

} // namespace corvena
