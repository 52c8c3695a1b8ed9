#pragma once

#include "settings/source_card_flow.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvena {

struct AppTheme;

// A source card: title, note, the drop-down of sources and, for a source that needs one, the key
// input hidden as "•" with the source's hint under it. Serves the voice and the image card.
class SourceCard : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QString icon;
        QColor iconColor;
        QString title;
        QString note;
        // Under the drop-down for a source without a key; empty shows nothing.
        QString noKeyText;
    };

    SourceCard(const AppTheme& theme, SourceCardFlow::Settings settings, Look look,
               QWidget* parent = nullptr);

    SourceCardFlow& flow() { return m_flow; }
    // Chooses the source and puts the focus in its key input.
    void chooseForKey(const QString& sourceId);
    // A panel of one source's own settings, under the drop-down while that source is current.
    void addPanel(const QString& sourceId, QWidget* panel);

Q_SIGNALS:
    void keyEdited();

private:
    void refresh();

    SourceCardFlow m_flow;
    Look m_look;
    QComboBox* m_sources;
    QVBoxLayout* m_column;
    QList<std::pair<QString, QWidget*>> m_panels;
    QWidget* m_noKey;
    QWidget* m_keyBox;
    QLineEdit* m_key;
    QLabel* m_unreadable;
    QLabel* m_hint;
};

} // namespace corvena
