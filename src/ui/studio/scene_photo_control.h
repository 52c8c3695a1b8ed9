#pragma once

#include "paint/app_theme.h"
#include "ui/widgets/busy_button.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvena {

// The inspector's photo of a scene: what is behind the card (none, a file of the user's, a find
// of the image source), and the ways to set, replace or remove it. It keeps no project data;
// each choice goes out as a signal.
class ScenePhotoControl : public QWidget {
    Q_OBJECT

public:
    struct Values {
        int number = 1; // the scene's place, from 1
        QString imageUrl;
        QString imageQuery;
        bool searching = false;
    };

    explicit ScenePhotoControl(const AppTheme& theme, QWidget* parent = nullptr);

    void setValues(const Values& values);

    QLabel* photoLabel() const { return m_photo; }
    QPushButton* chooseButton() const { return m_choose; }
    BusyButton* searchButton() const { return m_search; }
    QToolButton* removeButton() const { return m_remove; }

    // What the label says of a photo: its file's name, the phrase it was found by, or none.
    static QString describe(const QString& imageUrl, const QString& imageQuery);

Q_SIGNALS:
    void chooseFile();
    void search();
    void remove();

private:
    QLabel* m_photo;
    QPushButton* m_choose;
    BusyButton* m_search;
    QToolButton* m_remove;
};

} // namespace corvena
