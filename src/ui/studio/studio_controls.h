#pragma once

#include "paint/app_theme.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QToolButton>

namespace corvena {

// A borderless button showing one Material icon, with a tooltip.
QToolButton* makeIconButton(const QString& icon, const QString& tooltip, const QColor& colour,
                            int pixels, QWidget* parent);

// A small upper-case caption in the muted colour with wide letter spacing.
QLabel* makeCaption(const QString& text, const AppTheme& theme, QWidget* parent);

// The studio's stylesheet: panel backgrounds, borders, chips and segments.
QString studioStyleSheet(const AppTheme& theme);

} // namespace corvena
