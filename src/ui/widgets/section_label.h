#pragma once

#include <QLabel>

namespace corvena {

struct AppTheme;

// A section heading: the text upper-cased, small, semi-bold, widely spaced, in the muted colour.
class SectionLabel : public QLabel {
    Q_OBJECT

public:
    SectionLabel(const AppTheme& theme, const QString& text, QWidget* parent = nullptr);
};

} // namespace corvena
