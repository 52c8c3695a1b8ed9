#pragma once

#include "models/chart_datum.h"
#include "paint/app_theme.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvena {

// The chart points of a chart scene as editable rows. Rows are built anew when the scene or the
// number of points changes; otherwise only the fields that no longer read as their point are
// refilled, so typing is never disturbed and an undo shows the undone value.
class ChartDataEditor : public QWidget {
    Q_OBJECT

public:
    explicit ChartDataEditor(const AppTheme& theme, QWidget* parent = nullptr);

    void setData(const QString& sceneId, const QList<ChartDatum>& points, const QColor& colour);
    int rowCount() const { return int(m_rows.size()); }
    QLineEdit* labelField(int row) const { return m_rows[row].label; }
    QLineEdit* valueField(int row) const { return m_rows[row].value; }
    // The value text a field is seeded with: whole numbers without decimals.
    static QString valueText(double value);
    // What a value field reads as: the trimmed text as a number, else 0.
    static double readValue(const QString& text);

Q_SIGNALS:
    void changed(const QList<ChartDatum>& points);

private:
    struct Row {
        QWidget* widget;
        QLineEdit* label;
        QLineEdit* value;
        QToolButton* remove;
        QWidget* square;
    };

    void seed();
    void refill();
    // Each row's fields and remove button say which point they are.
    void name(int row);
    void emitRows();

    const AppTheme& m_theme;
    QVBoxLayout* m_list;
    QList<Row> m_rows;
    QString m_sceneId;
    QList<ChartDatum> m_data;
    QColor m_colour;
    bool m_seeded = false;
};

} // namespace corvena
