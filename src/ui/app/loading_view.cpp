/*
 * Paints the styled page background, which a QWidget subclass does only with WA_StyledBackground
 * set, and centres a spinner on it.
 */
#include "loading_view.h"

#include "paint/app_theme.h"
#include "ui/widgets/spinner.h"

#include <QVBoxLayout>

namespace corvena {

LoadingView::LoadingView(const AppTheme& theme, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Spinner(theme.primary, 36, this), 0, Qt::AlignCenter);
}

} // namespace corvena
