#pragma once

#include "app/app_services.h"
#include "app/root_state.h"
#include "app/shell_state.h"
#include "support/isolated_environment.h"
#include "support/recording_desktop.h"
#include "support/test_http_server.h"
#include "ui/app/view_context.h"

#include <memory>

namespace corvena::test {

// The application's real services in an isolated environment, with one local test server
// standing in for the account server, the model server and the update host.
class UiWorld {
public:
    UiWorld();
    ~UiWorld();

    IsolatedEnvironment env;
    TestHttpServer server;
    RecordingDesktop desktop;
    std::unique_ptr<AppServices> services;

    ViewContext context();
    // A signed-in shell for this account, built as the gate's builder builds it.
    std::unique_ptr<ShellState> shell(const Account& account);

    static Account account(bool verified = true);
    // The account server's answers for a session with this account.
    void answerSignedIn(const Account& account, const QByteArray& token = "tok_1");
    // A token as a signed-in user leaves it behind.
    void storeToken(const QString& token = QStringLiteral("tok_1"));
    std::optional<QString> storedToken();
    // The model server's tag list: up with one model, or not answering at all.
    void agentUp();

private:
    std::optional<QByteArray> m_previousOllamaHost;
};

} // namespace corvena::test
