#pragma once

#include "settings/voice_server_flow.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace corvena {

struct AppTheme;

// The local voice server's address in the voice card, with why a typed one is refused and the
// voices the server lists. The voices are listed again whenever the panel is shown or an address
// is saved.
class VoiceServerField : public QWidget {
    Q_OBJECT

public:
    VoiceServerField(const AppTheme& theme, VoiceSettings& settings, QWidget* parent = nullptr);

    VoiceServerFlow& flow() { return m_flow; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    VoiceServerFlow m_flow;
    QLineEdit* m_address;
    QLabel* m_error;
    QLabel* m_voices;
};

} // namespace corvena
