#pragma once

#include "models/chart_datum.h"
#include "paint/app_theme.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace corvena {

// The chart points of a chart scene as editable rows. Fields are seeded when the scene or the
// number of points changes and otherwise left alone, so typing is never disturbed.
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
        QWidget* square;
    };

    void seed();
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
