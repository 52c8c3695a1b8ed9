#pragma once

#include "paint/app_theme.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QToolButton>

namespace corvena {

class Spinner;

// A borderless button showing one Material icon, with a tooltip.
QToolButton* makeIconButton(const QString& icon, const QString& tooltip, const QColor& colour,
                            int pixels, QWidget* parent);

// A small upper-case caption in the muted colour with wide letter spacing.
QLabel* makeCaption(const QString& text, const AppTheme& theme, QWidget* parent);

// The studio's stylesheet: panel backgrounds, borders, chips and segments.
QString studioStyleSheet(const AppTheme& theme);

// A push button that, while busy, shows another caption with a small spinner and cannot be
// pressed.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    BusyButton(const QString& caption, const QString& busyCaption, const QColor& spinnerColour,
               QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    void setCaption(const QString& caption);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QString m_caption;
    QString m_busyCaption;
    Spinner* m_spinner;
    bool m_busy = false;
};

} // namespace corvena
