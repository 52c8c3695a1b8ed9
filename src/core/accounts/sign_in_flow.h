#pragma once

#include "accounts/account.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace corvena {

class AuthClient;
class CancellableWait;
class Desktop;

// The sign-in view without its widgets: the sign-in and create-account forms, the password
// reset request and the browser sign-in with polling.
class SignInFlow : public QObject {
    Q_OBJECT

public:
    static const QStringList sourceAnswers;

    struct Inputs {
        AuthClient& client;
        std::function<void(Session)> onAuthed;
        Desktop& desktop;
        std::function<std::optional<QString>()> locale = systemLocale;
        std::chrono::milliseconds pollInterval = std::chrono::seconds(2);
        int maxPolls = 60;
        // The device token of an earlier sign-in on this device, sent with the next one.
        std::function<std::optional<QString>()> deviceToken = [] {
            return std::optional<QString>();
        };
    };

    explicit SignInFlow(Inputs inputs);
    ~SignInFlow() override;

    static std::optional<QString> systemLocale();

    // The form's inputs, as typed.
    QString email;
    QString password;
    QString name;
    QString useCase;
    std::optional<QString> source;
    bool consent = false;

    bool registering() const { return m_registering; }
    bool busy() const { return m_busy; }
    bool polling() const { return m_polling; }
    const std::optional<QString>& error() const { return m_error; }

    QString heading() const;
    QString mainButton() const;
    QString switchLink() const;

    void switchForm();
    void toggleConsent() {
        consent = !consent;
        Q_EMIT changed();
    }
    QCoro::Task<void> submit();
    QCoro::Task<void> forgot();
    QCoro::Task<void> oauth(QString provider);
    void cancelPolling();

Q_SIGNALS:
    void changed();
    void notice(const QString& text, int milliseconds);

private:
    void setError(std::optional<QString> error);

    Inputs m_inputs;
    bool m_registering = false;
    bool m_busy = false;
    bool m_polling = false;
    int m_attempt = 0; // a cancelled attempt must not continue as a newer one
    std::optional<QString> m_error;
    // The browser sign-in's wait for its next poll, cancelled when the flow goes.
    QPointer<CancellableWait> m_wait;
    bool m_ending = false;
};

} // namespace corvena
