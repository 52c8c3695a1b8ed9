#pragma once

#include "app_theme.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvena {

// One column of a bar chart, laid out: the value above its bar, the label below the baseline.
struct BarColumn {
    QRectF value; // the value text's box
    QRectF bar;
    QRectF label;
    QString valueText;
    QString labelText;
    QColor colour;
    bool below = false; // a negative value: the bar hangs from the zero line
};

// The column with its bar grown `share` of its height from the baseline (the zero line for a
// bar that hangs), its value riding on the bar's end and showing `valueText`.
BarColumn grownColumn(BarColumn column, double share, const QString& valueText);

// Draws laid-out columns: bars with their two outer corners rounded (at most cornerRadius), the
// value in the secondary text colour, the label elided to its box in the muted one.
void paintBarColumns(QPainter& painter, const QList<BarColumn>& columns, qreal cornerRadius,
                     const QFont& valueFont, const QFont& labelFont, const AppTheme& theme);

} // namespace corvena
