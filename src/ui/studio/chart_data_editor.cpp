/*
 * Shows a chart's points as editable rows and reports each edit as a complete new list through
 * changed. m_data is written only by setData: adding, removing and typing send out a proposed list
 * and leave it alone, so a row appears or goes when the owner hands the new points back. setData
 * then either rebuilds the rows with seed or updates them in place with refill.
 */
#include "chart_data_editor.h"

#include "paint/number_text.h"
#include "studio_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvena {

ChartDataEditor::ChartDataEditor(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("chartDataEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(makeCaption(QStringLiteral("Chart data"), theme, this));
    header->addStretch(1);
    auto* add =
        makeIconButton(QStringLiteral("add"), QStringLiteral("Add point"), theme.cyan, 18, this);
    add->setObjectName(QStringLiteral("chartAddRow"));
    // The new point goes last with a placeholder label and the value 10. With three points the
    // signal carries four while m_data still holds three.
    connect(add, &QToolButton::clicked, this, [this] {
        QList<ChartDatum> more = m_data;
        more << ChartDatum{QStringLiteral("Item"), 10};
        Q_EMIT changed(more);
    });
    header->addWidget(add);
    layout->addLayout(header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(6);
    layout->addLayout(m_list);
}

QString ChartDataEditor::valueText(double value) {
    return compactNumber(value);
}

double ChartDataEditor::readValue(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

void ChartDataEditor::setData(const QString& sceneId, const QList<ChartDatum>& points,
                              const QColor& colour) {
    // Worked out before the members are overwritten, since it compares with the old ones. Going
    // from 3 points to 4 rebuilds, a new value among the same 3 only refills, and m_seeded makes
    // the first call build.
    const bool rebuild = !m_seeded || sceneId != m_sceneId || points.size() != m_data.size();
    m_sceneId = sceneId;
    m_data = points;
    // Recolours the squares already there. The colour has to be stored before seed runs, because
    // new squares take theirs from m_colour.
    if (colour != m_colour) {
        m_colour = colour;
        for (const Row& row : m_rows)
            row.square->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 2px;").arg(colour.name()));
    }
    if (rebuild)
        seed();
    else
        refill();
}

// Needs one row per point, which setData ensures by rebuilding when the count changes.
void ChartDataEditor::refill() {
    // A field that already reads as its point is left alone, so the row being typed keeps its
    // text and cursor; any other (an undo, a redo, the agent) shows the scene's point again.
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if (row.label->text() != m_data[i].label) {
            row.label->setText(m_data[i].label);
            row.label->setCursorPosition(0);
        }
        // Compared as numbers, not as text: "5.0" already reads as 5 and keeps its decimals, and
        // an emptied field stays empty when its point is 0.
        if (readValue(row.value->text()) != m_data[i].value) {
            row.value->setText(valueText(m_data[i].value));
            row.value->setCursorPosition(0);
        }
        name(i);
    }
}

// Points count from 1 here: row 0 with the label "Rent" gives "Remove point 1 (Rent)", and a blank
// label leaves out the brackets.
void ChartDataEditor::name(int i) {
    const Row& row = m_rows[i];
    const QString number = QString::number(i + 1);
    const QString label = row.label->text().trimmed();
    row.label->setAccessibleName(QStringLiteral("Label of point ") + number);
    row.value->setAccessibleName(QStringLiteral("Value of point ") + number);
    row.remove->setAccessibleName(label.isEmpty()
                                      ? QStringLiteral("Remove point ") + number
                                      : QStringLiteral("Remove point %1 (%2)").arg(number, label));
    row.remove->setToolTip(row.remove->accessibleName());
}

void ChartDataEditor::seed() {
    m_seeded = true;
    // Later, not now: a row's own remove button may be the one that led here.
    for (const Row& row : m_rows) {
        // Taken out of the layout and hidden at once, because the widget lives on until the event
        // loop deletes it and would show among the new rows.
        m_list->removeWidget(row.widget);
        row.widget->hide();
        row.widget->deleteLater();
    }
    m_rows.clear();
    for (int i = 0; i < m_data.size(); ++i) {
        auto* widget = new QWidget(this);
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* square = new QWidget(widget);
        square->setFixedSize(8, 8);
        square->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 2px;").arg(m_colour.name()));
        layout->addWidget(square);
        auto* label = new QLineEdit(m_data[i].label, widget);
        label->setObjectName(QStringLiteral("chartLabel%1").arg(i));
        label->setCursorPosition(0);
        layout->addWidget(label, 3);
        auto* value = new QLineEdit(valueText(m_data[i].value), widget);
        value->setObjectName(QStringLiteral("chartValue%1").arg(i));
        value->setCursorPosition(0);
        value->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        layout->addWidget(value, 2);
        auto* remove = makeIconButton(QStringLiteral("close"), QStringLiteral("Remove point"),
                                      m_theme.textMuted, 16, widget);
        remove->setObjectName(QStringLiteral("chartRemoveRow%1").arg(i));
        // The index stays right for the row's lifetime, as a change in the number of points
        // rebuilds the rows. The size test keeps removeAt within the list.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            QList<ChartDatum> fewer = m_data;
            if (i < fewer.size())
                fewer.removeAt(i);
            Q_EMIT changed(fewer);
        });
        layout->addWidget(remove);
        // textEdited reports the user's typing but not setText, so refill does not come back as a
        // new edit.
        connect(label, &QLineEdit::textEdited, this, [this, i] {
            name(i);
            emitRows();
        });
        connect(value, &QLineEdit::textEdited, this, &ChartDataEditor::emitRows);
        m_list->addWidget(widget);
        m_rows << Row{widget, label, value, remove, square};
        name(i);
    }
}

void ChartDataEditor::emitRows() {
    // The whole list, anew from every row: labels as typed, values read or 0.
    QList<ChartDatum> points;
    // A value field still at "-" sends 0 and its row still counts, so the list keeps its length
    // and setData does not rebuild the row under the cursor.
    for (const Row& row : m_rows)
        points << ChartDatum{row.label->text(), readValue(row.value->text())};
    Q_EMIT changed(points);
}

} // namespace corvena
