#pragma once

#include "models/studio_project.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace corvena {

struct AppTheme;
class ElidedLabel;

// One recent project: its icon, name, "{count} scenes · {stage} · {when}", a "Play render"
// button when it has a render, and a chevron. A click anywhere else opens it. It holds only the
// project's id: the project is read from the store when it is opened.
//
// By keyboard the row is one Tab stop: Return opens, F2 renames in place (Return keeps the new
// name, Escape the old one), Delete asks in the row before the project and its renders go. The
// same actions are in its context menu, with Duplicate.
class ProjectRow : public QWidget {
    Q_OBJECT

public:
    ProjectRow(const AppTheme& theme, const StudioProject& project, const QString& detail,
               QWidget* parent = nullptr);

    const QString& projectId() const { return m_projectId; }
    // In-place rename and the delete question; each ends on the row itself.
    void startRename();
    void askDelete();

Q_SIGNALS:
    void opened();
    void playRender();
    void renamed(const QString& name);
    void duplicated();
    void removed();
    // Up or Down on the row: the list moves the focus to its neighbour.
    void stepped(int by);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* buildDeleteQuestion();
    void addActions();
    void endRename(bool keep);
    void endDelete(bool confirmed);

    const AppTheme& m_theme;
    QString m_projectId;
    QString m_name;
    ElidedLabel* m_nameLabel = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_deleteQuestion = nullptr;
    bool m_hovered = false;
};

} // namespace corvena
