/*
 * Shows the playback position and lets the user change it. The slider keeps no position of its own
 * making: mouse and keys only emit the wanted time, which the transport passes on, and the thumb
 * moves when setValues brings the new playhead back. The setters emit nothing, so an update from
 * outside cannot loop back as a scrub.
 */
#include "transport.h"

#include "ui/theme/icons.h"
#include "ui/widgets/accessible_roles.h"
#include "ui/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

// Also the inset of the track at both ends, so that the thumb stays inside the widget at 0 and at
// the maximum.
constexpr qreal thumbRadius = 6;

} // namespace

ScrubSlider::ScrubSlider(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("scrubSlider"));
    setFixedHeight(20);
    setCursor(Qt::PointingHandCursor);
    // In the Tab order: ← and → move the playhead a second, Home and End to either end.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Playhead"));
    AccessibleRoles::setRole(this, QAccessible::Slider);
}

// Steps start from the value as shown, not the raw one, so a value beyond the end steps back from
// the end. With a maximum of 23.4, Right at 23 gives 23.4, and Left at 0.5 gives 0.
void ScrubSlider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        Q_EMIT scrubbed(std::max(0.0, shownValue() - 1));
        break;
    case Qt::Key_Right:
        Q_EMIT scrubbed(std::min(std::max(0.0, m_maximum), shownValue() + 1));
        break;
    case Qt::Key_Home:
        Q_EMIT scrubbed(0);
        break;
    case Qt::Key_End:
        Q_EMIT scrubbed(std::max(0.0, m_maximum));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ScrubSlider::setRange(double maximum) {
    if (maximum == m_maximum)
        return;
    // The stored value is not cut to the new range; shownValue does that when it is read, so range
    // and value can be set in either order.
    m_maximum = maximum;
    update();
}

void ScrubSlider::setValue(double value) {
    if (value == m_value)
        return;
    m_value = value;
    update();
}

double ScrubSlider::shownValue() const {
    // A negative maximum counts as 0, since std::clamp is undefined when its upper limit is below
    // the lower one.
    return std::clamp(m_value, 0.0, std::max(0.0, m_maximum));
}

qreal ScrubSlider::thumbCentre() const {
    const qreal span = width() - 2 * thumbRadius;
    // At a width of 212 the thumb has 200 pixels to travel, so 5 of 20 puts it at 6 + 50 = 56.
    // Without a positive maximum it rests at the left end, which also avoids dividing by zero.
    return thumbRadius + (m_maximum > 0 ? span * shownValue() / m_maximum : 0);
}

// The inverse of thumbCentre: at a width of 212 with a maximum of 20, x = 56 gives 50 / 200 * 20 =
// 5. Positions beyond either end give 0 or the maximum, and the span of at least 1 prevents a
// division by zero in a very narrow widget.
double ScrubSlider::valueAt(qreal x) const {
    const qreal span = std::max<qreal>(1, width() - 2 * thumbRadius);
    return std::clamp(double((x - thumbRadius) / span), 0.0, 1.0) * std::max(0.0, m_maximum);
}

void ScrubSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    const qreal thumb = thumbCentre();
    painter.fillRect(QRectF(thumb, middle - 1.5, width() - thumbRadius - thumb, 3), m_theme.raised);
    painter.fillRect(QRectF(thumbRadius, middle - 1.5, thumb - thumbRadius, 3), m_theme.cyan);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.cyan);
    // Drawn after both halves of the track so that it covers the point where they meet.
    painter.drawEllipse(QPointF(thumb, middle), thumbRadius, thumbRadius);
    if (hasFocus()) {
        painter.setPen(QPen(m_theme.text, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring reaches 6 + 2.5 plus half the pen, 9.25 in all, which fits the 10 pixels above
        // and below the middle.
        painter.drawEllipse(QPointF(thumb, middle), thumbRadius + 2.5, thumbRadius + 2.5);
    }
}

void ScrubSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT scrubbed(valueAt(event->position().x()));
}

void ScrubSlider::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no single button of its own, so the set of buttons held down is tested
    // instead.
    if (event->buttons() & Qt::LeftButton)
        Q_EMIT scrubbed(valueAt(event->position().x()));
}

Transport::Transport(const AppTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme) {
    setObjectName(QStringLiteral("transport"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_play = new QToolButton(this);
    m_play->setObjectName(QStringLiteral("playButton"));
    m_play->setFixedSize(40, 40);
    m_play->setIconSize(QSize(28, 28));
    m_play->setCursor(Qt::PointingHandCursor);
    m_play->setAccessibleName(QStringLiteral("Play"));
    connect(m_play, &QToolButton::clicked, this, &Transport::toggle);
    layout->addWidget(m_play);
    layout->addSpacing(12);

    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("timeLabel"));
    m_time->setFont(theme.monoFont(12));
    m_time->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    layout->addWidget(m_time);
    layout->addSpacing(12);

    m_slider = new ScrubSlider(theme, this);
    connect(m_slider, &ScrubSlider::scrubbed, this, &Transport::scrub);
    // Only the slider has a stretch factor, so it takes the spare width.
    layout->addWidget(m_slider, 1);
    layout->addSpacing(12);

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    m_total->setFont(theme.monoFont(12));
    m_total->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textSecondary.name()));
    layout->addWidget(m_total);
    layout->addSpacing(12);
    auto* speaker = new IconGlyph(QStringLiteral("volume_up"), theme.textSecondary, 18, this);
    speaker->setObjectName(QStringLiteral("speaker"));
    speaker->setToolTip(QStringLiteral("Sound on"));
    speaker->setAccessibleName(QStringLiteral("Sound on"));
    layout->addWidget(speaker);
    // The playing state is still unset, so this first call differs from it and gives the play
    // button its icon and tooltip.
    setValues(0, 0, false);
}

void Transport::setValues(double playhead, double total, bool playing) {
    if (m_playing != playing) {
        m_playing = playing;
        m_play->setIcon(Icons::icon(
            playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"), m_theme.cyan, 28));
        m_play->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        m_play->setAccessibleName(m_play->toolTip());
    }
    // Many playhead updates fall within the same second, so the label is touched only when its
    // text changes.
    const QString time = fmt(playhead);
    if (m_time->text() != time)
        m_time->setText(time);
    const QString end = fmt(total);
    if (m_total->text() != end)
        m_total->setText(end);
    m_slider->setRange(total);
    m_slider->setValue(playhead);
}

QString Transport::fmt(double seconds) {
    // NaN, infinity and negative times all read as 0:00, and the conversion to an integer below
    // stays defined for them.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    qint64 minutes = qint64(seconds / 60);
    // 125.5 s leaves 5.5, which rounds to 6 and reads 2:06. 119.7 s leaves 59.7, which rounds to
    // 60 and is carried below to read 2:00.
    qint64 rest = qint64(std::floor(std::fmod(seconds, 60.0) + 0.5));
    if (rest == 60) { // 59.5 s and up read as the next minute, never as :60
        minutes += 1;
        rest = 0;
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace corvena
