/*
 * Puts a drop-down of sources and a key input on top of a SourceCardFlow, which holds the state. A
 * pick or a keystroke goes into the flow first, and the flow's changed signal runs refresh(),
 * which writes the widgets again from what the flow says. keyEdited is the separate signal to the
 * outside, sent for a changed source as well as for typed text.
 */
#include "source_card.h"

#include "paint/app_theme.h"
#include "platform/protected_preferences.h"
#include "ui/theme/theme_fonts.h"
#include "ui/widgets/card.h"
#include "ui/widgets/icon_glyph.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvena {

// The widgets for both kinds of source, with and without a key, are built once here; refresh()
// then only shows, hides and fills them.
SourceCard::SourceCard(const AppTheme& theme, SourceCardFlow::Settings settings, Look look,
                       QWidget* parent)
    : QWidget(parent)
    , m_flow(std::move(settings))
    , m_look(std::move(look)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(theme, this);
    card->setContentsMargins(18, 16, 18, 16);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    titleRow->addWidget(new IconGlyph(m_look.icon, m_look.iconColor, 20, card));
    auto* title = new QLabel(m_look.title, card);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(uiFont(theme, 15, theme.titleWeight));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto* note = new QLabel(m_look.note, card);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    note->setProperty("role", QStringLiteral("secondary"));
    column->addWidget(note);

    m_sources = new QComboBox(card);
    m_sources->setObjectName(QStringLiteral("sources"));
    // On Linux a combo box is named by its current value; a reader finds its purpose through
    // the label it is the buddy of ("Narration voice").
    title->setBuddy(m_sources);
    // The id travels as item data, so refresh() can find a row by id whatever its label says.
    for (const SourceOption& option : m_flow.sources())
        m_sources->addItem(option.label, option.id);
    // activated comes from the user's picks only, so setCurrentIndex() in refresh() does not feed
    // back into the flow.
    connect(m_sources, &QComboBox::activated, this, [this](int index) {
        const QString id = m_sources->itemData(index).toString();
        m_flow.choose(id);
        Q_EMIT keyEdited();
    });
    column->addWidget(m_sources);
    m_column = column;

    m_noKey = new QWidget(card);
    m_noKey->setObjectName(QStringLiteral("noKey"));
    auto* noKey = new QHBoxLayout(m_noKey);
    noKey->setContentsMargins(0, 0, 0, 0);
    noKey->setSpacing(8);
    noKey->addWidget(new IconGlyph(QStringLiteral("check_circle"), theme.success, 16, m_noKey));
    auto* noKeyText = new QLabel(m_look.noKeyText, m_noKey);
    noKeyText->setProperty("role", QStringLiteral("secondary"));
    noKey->addWidget(noKeyText, 1);
    column->addWidget(m_noKey);

    // One box for the input and its two labels, so a single setVisible() hides them together.
    m_keyBox = new QWidget(card);
    auto* keyColumn = new QVBoxLayout(m_keyBox);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(4);
    m_key = new QLineEdit(m_keyBox);
    m_key->setObjectName(QStringLiteral("key"));
    m_key->setPlaceholderText(QStringLiteral("API key"));
    m_key->setEchoMode(QLineEdit::Password);
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The flow takes the text before the signal goes out, because listeners read the settings
        // again when they hear it. textEdited stays silent on setText(), so refresh() can't loop
        // back here.
        m_flow.typeKey(text);
        Q_EMIT keyEdited();
    });
    keyColumn->addWidget(m_key);
    m_unreadable =
        new QLabel(QStringLiteral("API key ") + unreadableKeysText() + QLatin1Char('.'), m_keyBox);
    m_unreadable->setObjectName(QStringLiteral("unreadable"));
    m_unreadable->setWordWrap(true);
    m_unreadable->setProperty("role", QStringLiteral("error"));
    m_unreadable->setFont(smallLabelFont(theme));
    keyColumn->addWidget(m_unreadable);
    m_hint = new QLabel(m_keyBox);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setWordWrap(true);
    m_hint->setProperty("role", QStringLiteral("muted"));
    m_hint->setFont(smallLabelFont(theme));
    keyColumn->addWidget(m_hint);
    column->addWidget(m_keyBox);

    connect(&m_flow, &SourceCardFlow::changed, this, &SourceCard::refresh);
    refresh();
    // Comes after the connection, so that a change reported while starting reaches refresh().
    m_flow.start();
}

void SourceCard::chooseForKey(const QString& sourceId) {
    m_flow.chooseForKey(sourceId);
    Q_EMIT keyEdited();
    m_key->setFocus(Qt::OtherFocusReason);
    // Into view once the shown key input has its place in the page.
    QTimer::singleShot(0, this, [this] {
        // Scrolls the nearest enclosing scroll area only; without one, nothing happens.
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(this, 0, 24);     // the whole card when it fits,
                scroll->ensureWidgetVisible(m_keyBox, 0, 24); // the key input in any case
                return;
            }
        }
    });
}

void SourceCard::addPanel(const QString& sourceId, QWidget* panel) {
    // Changing the parent hides the panel, so the refresh() at the end is what shows it if its
    // source is current.
    panel->setParent(m_sources->parentWidget());
    // Panels line up under the drop-down in the order they were added. The drop-down is at index
    // 2, after the title row and the note, so the first panel goes in at 2 + 1 + 0 = 3 and the
    // second at 4, each pushing the no-key line down.
    m_column->insertWidget(m_column->indexOf(m_sources) + 1 + int(m_panels.size()), panel);
    m_panels.append({sourceId, panel});
    refresh();
}

void SourceCard::refresh() {
    const SourceOption current = m_flow.current();
    // findData() gives -1 for an id that is not listed, which leaves the drop-down without a
    // selection.
    m_sources->setCurrentIndex(m_sources->findData(current.id));
    for (const auto& [id, panel] : m_panels)
        panel->setVisible(id == current.id);
    // Never on show together with the key box; a source without a key and an empty text leave both
    // hidden.
    m_noKey->setVisible(!current.needsKey && !m_look.noKeyText.isEmpty());
    m_keyBox->setVisible(current.needsKey);
    // setText() moves the cursor to the end, so it is skipped while the texts agree. Otherwise a
    // refresh during typing in the middle of a key would make the cursor jump.
    if (m_key->text() != m_flow.key())
        m_key->setText(m_flow.key());
    // Sits inside the key box, so it also stays hidden for a source that needs no key.
    m_unreadable->setVisible(m_flow.keyUnreadable());
    // While the key is awaited, the source's own hint comes first and the sentence with its label
    // follows on a new line.
    m_hint->setText(
        m_flow.awaitingKey()
            ? current.keyHint +
                  QStringLiteral("\n%1 is used once its key is entered.").arg(current.label)
            : current.keyHint);
}

} // namespace corvena
