#pragma once

#include "paint/app_theme.h"
#include "ui/widgets/busy_button.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvena {

// The inspector's photo or video of a scene: what is behind the card (none, a file of the
// user's, a find of the image source), and the ways to set, replace or remove it. It keeps no
// project data; each choice goes out as a signal.
class SceneMediaControl : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Photo, Video };

    struct Values {
        int number = 1; // the scene's place, from 1
        QString url;
        // What the label says of a find ("Found for “Bees”"); empty for a file of the user's.
        QString found;
        bool searching = false;
    };

    SceneMediaControl(Kind kind, const AppTheme& theme, QWidget* parent = nullptr);

    void setValues(const Values& values);

    QLabel* photoLabel() const { return m_label; }
    QPushButton* chooseButton() const { return m_choose; }
    BusyButton* searchButton() const { return m_search; }
    QToolButton* removeButton() const { return m_remove; }

    // What the label says: the find, the file's name, or none.
    QString describe(const QString& url, const QString& found) const;

Q_SIGNALS:
    void chooseFile();
    void search();
    void remove();

private:
    Kind m_kind;
    QLabel* m_label;
    QPushButton* m_choose;
    BusyButton* m_search;
    QToolButton* m_remove;
};

} // namespace corvena
