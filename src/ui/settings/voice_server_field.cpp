/*
 * Lets the user edit the address of a local voice server and shows under it why an address was
 * refused and which voices the server lists. The state lives in the flow: the address field
 * commits to it, and its changed() signal runs refresh(), which copies the error and the listing
 * into the two labels. The constructor makes that connection before it starts the flow, and
 * showing the widget asks for the voices again.
 */
#include "voice_server_field.h"

#include "paint/app_theme.h"
#include "ui/theme/theme_fonts.h"
#include "voice/local_voice_source.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvena {

namespace {

// Names shown before "and N more": a local server may offer fifty voices.
constexpr int shownVoices = 6;

// An empty result, as for idle, makes refresh() hide the label. Eight voices read as "8 voices: ",
// the first six names joined by commas, then " and 2 more"; with exactly six nothing is appended.
QString listingText(const VoiceServerFlow& flow) {
    switch (flow.listing()) {
    case VoiceServerFlow::Listing::idle:
        return {};
    case VoiceServerFlow::Listing::loading:
        return QStringLiteral("Asking the server for its voices…");
    case VoiceServerFlow::Listing::none:
        return QStringLiteral("No voices listed at this address: is the server running? A "
                              "server that lists none speaks the voice name you give it.");
    case VoiceServerFlow::Listing::listed:
        break;
    }
    const QStringList& voices = flow.voices();
    QString text = (voices.size() == 1 ? QStringLiteral("1 voice: ")
                                       : QStringLiteral("%1 voices: ").arg(voices.size())) +
                   voices.mid(0, shownVoices).join(QStringLiteral(", "));
    if (voices.size() > shownVoices)
        text += QStringLiteral(" and %1 more").arg(voices.size() - shownVoices);
    return text;
}

} // namespace

VoiceServerField::VoiceServerField(const AppTheme& theme, VoiceSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_flow(settings) {
    setObjectName(QStringLiteral("voiceServer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("Server address"), this);
    label->setProperty("role", QStringLiteral("secondary"));
    label->setFont(smallLabelFont(theme));
    column->addWidget(label);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("serverAddress"));
    m_address->setAccessibleName(QStringLiteral("Local voice server address"));
    m_address->setPlaceholderText(QString::fromLatin1(LocalVoiceSource::defaultAddress));
    m_address->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    label->setBuddy(m_address);
    // editingFinished comes on Return or when the focus leaves the field, not on each keystroke,
    // so a half-typed address is not committed.
    connect(m_address, &QLineEdit::editingFinished, this, [this] {
        m_flow.commit(m_address->text());
        // A saved address is shown as saved; a refused one stays as typed, to be mended.
        if (m_flow.error().isEmpty())
            m_address->setText(m_flow.address());
    });
    column->addWidget(m_address);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("serverError"));
    m_error->setWordWrap(true);
    m_error->setProperty("role", QStringLiteral("error"));
    m_error->setFont(smallLabelFont(theme));
    column->addWidget(m_error);
    m_voices = new QLabel(this);
    m_voices->setObjectName(QStringLiteral("serverVoices"));
    m_voices->setWordWrap(true);
    m_voices->setProperty("role", QStringLiteral("muted"));
    m_voices->setFont(smallLabelFont(theme));
    column->addWidget(m_voices);

    // Connected before start(), so a change raised while the flow starts already reaches
    // refresh(). The field and both labels must exist by now, because refresh() writes to all
    // three.
    connect(&m_flow, &VoiceServerFlow::changed, this, &VoiceServerField::refresh);
    m_flow.start();
    m_address->setText(m_flow.address());
}

void VoiceServerField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_flow.reloadVoices(); // never fails; the listing arrives through changed()
}

void VoiceServerField::refresh() {
    m_error->setText(m_flow.error());
    m_error->setVisible(!m_flow.error().isEmpty());
    // Ties the reason to the field itself for screen readers; once the error is empty this clears
    // the old description.
    m_address->setAccessibleDescription(m_flow.error());
    const QString voices = listingText(m_flow);
    m_voices->setText(voices);
    m_voices->setVisible(!voices.isEmpty());
}

} // namespace corvena
