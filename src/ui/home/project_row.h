#pragma once

#include "models/studio_project.h"

#include <QWidget>

namespace corvena {

struct AppTheme;

// One recent project: its icon, name, "{count} scenes · {stage} · {when}", a "Play render"
// button when it has a render, and a chevron. A click anywhere else opens it.
class ProjectRow : public QWidget {
    Q_OBJECT

public:
    ProjectRow(const AppTheme& theme, const StudioProject& project, const QString& detail,
               QWidget* parent = nullptr);

Q_SIGNALS:
    void opened();
    void playRender();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const AppTheme& m_theme;
    bool m_hovered = false;
};

} // namespace corvena
