#pragma once

#include "approval_gate.h"
#include "models/scene.h"
#include "paint/app_theme.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;

namespace corvena {

class AccentSwatch;
class ChartDataEditor;
class ToggleSwitch;
class SceneMediaControl;

// The studio's inspector, 268 pixels wide: the selected scene's fields and operations, and the
// approval gate. It keeps no project data; every edit goes back through a signal and the studio
// rebuilds it.
class Inspector : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 268;
    // Below this height the gate shows its actions in one row.
    static constexpr int compactBelow = 560;

    struct Values {
        Scene scene;
        QString stageName;
        int index = 0;
        int count = 1;
        ApprovalGate::Values gate;
        bool searchingPhoto = false;
        bool searchingVideo = false;
    };

    explicit Inspector(const AppTheme& theme, QWidget* parent = nullptr);
    ~Inspector() override;

    void setValues(const Values& values);
    // The stepper's next length: the shown length ± 0.5, held within 1 and 15 seconds.
    static double stepped(double length, int direction);

    QToolButton* moveLeftButton() const { return m_moveLeft; }
    QToolButton* moveRightButton() const { return m_moveRight; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* minusButton() const { return m_minus; }
    QToolButton* plusButton() const { return m_plus; }
    QLineEdit* headlineField() const { return m_headline; }
    QPlainTextEdit* subtitleField() const { return m_subtitle; }
    QList<AccentSwatch*> swatches() const { return m_swatches; }
    ChartDataEditor* chartEditor() const { return m_chart; }
    SceneMediaControl* photoControl() const { return m_photo; }
    SceneMediaControl* videoControl() const { return m_video; }
    ApprovalGate* gate() const { return m_gate; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* sceneCaption() const { return m_sceneCaption; }
    QLabel* durationLabel() const { return m_duration; }

Q_SIGNALS:
    void changed(const Scene& scene);
    // A text field's change while the user types: the changes of one field in a row carry its
    // burst key, until typingDone() (the field lost the focus or took Enter).
    void typed(const Scene& scene, const QString& burst);
    void typingDone();
    // Ctrl+Z or Ctrl+Shift+Z in a text field with nothing of its own left to take back: the
    // studio's undo or redo.
    void undo();
    void redo();
    void duration(double seconds);
    void add();
    void remove();
    void moveLeft();
    void moveRight();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildBody();
    void fitSubtitle();

    const AppTheme& m_theme;
    Values m_values;
    QLabel* m_stage;
    QLabel* m_sceneCaption;
    QToolButton* m_moveLeft;
    QToolButton* m_moveRight;
    QToolButton* m_add;
    QToolButton* m_delete;
    QLabel* m_title;
    QLabel* m_type;
    QLabel* m_duration;
    QToolButton* m_minus;
    QToolButton* m_plus;
    QLineEdit* m_headline;
    ToggleSwitch* m_motion = nullptr;
    QPlainTextEdit* m_subtitle;
    QList<AccentSwatch*> m_swatches;
    SceneMediaControl* m_photo;
    SceneMediaControl* m_video;
    QWidget* m_chartBox;
    ChartDataEditor* m_chart = nullptr;
    QScrollArea* m_scroll;
    ApprovalGate* m_gate;
    bool m_deleteEnabled = false;
};

// One accent colour; the scene's own carries a light 2-pixel frame. A screen reader hears a
// radio button named by the colour.
class AccentSwatch : public QAbstractButton {
    Q_OBJECT

public:
    AccentSwatch(Argb colour, const QString& name, const AppTheme& theme,
                 QWidget* parent = nullptr);

    Argb colour() const { return m_colour; }
    bool chosen() const { return m_chosen; }
    void setChosen(bool chosen);

Q_SIGNALS:
    void tapped(Argb colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Argb m_colour;
    const AppTheme& m_theme;
    bool m_chosen = false;
};

} // namespace corvena
