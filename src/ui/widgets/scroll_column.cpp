/*
 * Wraps a width-limited body in a resizable canvas that scrolls vertically.
 */
#include "scroll_column.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvena {

ScrollColumn::ScrollColumn(int maxWidth, QMargins margins, QWidget* parent)
    : QScrollArea(parent) {
    setFocusPolicy(Qt::NoFocus); // no Tab stop of its own: its controls scroll it
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget(this);
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(margins);
    m_body = new QWidget(canvas);
    m_body->setMaximumWidth(maxWidth);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The outer stretches take space only once the body has reached maxWidth: a 600 pixel limit in
    // a 1000 pixel row leaves 200 on each side.
    row->addStretch(0);
    row->addWidget(m_body, 1, Qt::AlignTop);
    row->addStretch(0);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    setWidget(canvas);
}

} // namespace corvena
