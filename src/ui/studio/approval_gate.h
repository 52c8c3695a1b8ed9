#pragma once

#include "paint/app_theme.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QPushButton;

namespace corvena {

class BusyButton;

// The inspector's fixed lower part: runtime segments, voice menu, narration, the approval
// button, revision, undo and redo.
class ApprovalGate : public QWidget {
    Q_OBJECT

public:
    struct Values {
        QString approveLabel;
        bool narrating = false;
        QString voice;
        // An empty list hides the voice menu.
        QStringList voices;
        // Matched against "ffmpeg", "remotion" and "native"; another name leaves all segments
        // unmarked.
        QString runtime;
        QStringList runtimes;
        bool revising = false;
        bool canUndo = false;
        bool canRedo = false;
    };

    explicit ApprovalGate(const AppTheme& theme, QWidget* parent = nullptr);

    void setValues(const Values& values);
    // One row of actions instead of one row each, for short windows: nothing is hidden.
    void setCompact(bool compact);
    bool compact() const { return m_compact; }
    // Tab through the gate in the order its rows show.
    void orderTabs();

    QWidget* runtimePicker() const { return m_runtimePicker; }
    QPushButton* fastSegment() const { return m_fast; }
    QPushButton* cinematicSegment() const { return m_cinematic; }
    QPushButton* exactSegment() const { return m_exact; }
    QComboBox* voiceMenu() const { return m_voiceMenu; }
    BusyButton* narrateButton() const { return m_narrate; }
    QPushButton* approveButton() const { return m_approve; }
    BusyButton* reviseButton() const { return m_revise; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* redoButton() const { return m_redo; }

Q_SIGNALS:
    // Sent only for a runtime other than the one last set.
    void runtimeChosen(const QString& runtime);
    void voiceChosen(const QString& voice);
    void narrate();
    void approve();
    void revise();
    void undo();
    void redo();

private:
    void segmentTapped(const QString& runtime);
    void arrange();

    const AppTheme& m_theme;
    QWidget* m_runtimePicker;
    QPushButton* m_fast;
    QPushButton* m_cinematic;
    QPushButton* m_exact;
    QComboBox* m_voiceMenu;
    BusyButton* m_narrate;
    QPushButton* m_approve;
    BusyButton* m_revise;
    QPushButton* m_undo;
    QPushButton* m_redo;
    QHBoxLayout* m_actions;
    Values m_values;
    bool m_compact = false;
};

} // namespace corvena
