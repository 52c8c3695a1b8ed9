#pragma once

#include "paint/app_theme.h"
#include "ui/widgets/busy_button.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace corvena {

class Studio;

// The rail's music tool: the project's music bed — a file to choose, its name and length, its
// level against the voice, on or off, and remove. A file that is gone says so here.
class MusicPanel : public QWidget {
    Q_OBJECT

public:
    MusicPanel(Studio& studio, const AppTheme& theme, QWidget* parent = nullptr);

    void refresh();

    QPushButton* chooseButton() const { return m_choose; }
    QSlider* levelSlider() const { return m_level; }
    QCheckBox* enabledBox() const { return m_enabled; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* fileLabel() const { return m_file; }
    QLabel* noteLabel() const { return m_note; }

    // "-18 dB under the voice".
    static QString levelText(double levelDb);

private:
    Studio& m_studio;
    QLabel* m_file;
    QLabel* m_length;
    QLabel* m_note;
    QLabel* m_levelValue;
    QSlider* m_level;
    QCheckBox* m_enabled;
    BusyButton* m_choose;
    QPushButton* m_remove;
    QWidget* m_controls;
};

} // namespace corvena
