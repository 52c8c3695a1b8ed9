#pragma once

#include <QPushButton>

namespace corvena {

class Spinner;

// A button that shows a small spinner instead of its label while busy; optionally a busy label
// beside the spinner ("Planning…"). Busy buttons take no press: they are disabled, except one
// that had the focus, which keeps it until the user moves on, so the focus is where it was
// when the work is done.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    BusyButton(const QString& label, const QColor& spinnerColor, QWidget* parent = nullptr);

    void setLabel(const QString& label, const QIcon& icon = {});
    void setBusyLabel(const QString& label) { m_busyLabel = label; }
    void setBusy(bool busy);
    bool busy() const { return m_busy; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QString m_label;
    QIcon m_icon;
    QString m_busyLabel;
    // Before the spinner: making it sends this button events, which read them.
    bool m_busy = false;
    bool m_holdingFocus = false;
    Spinner* m_spinner;
};

} // namespace corvena
