/*
 * Adds the pictures of the signed-out window and the account dialogs: loading, sign-in in several
 * states, an unreachable server, and changing a password or deleting an account. Each shot carries
 * a build function that runs later, when its picture is due; it makes the state, hands it to the
 * holder and returns the widget to grab. Window shots run a real MainWindow against a test server,
 * so an answer has to be set before the step that asks for it. Dialog shots need no server world,
 * and the holder owns the dialog itself.
 */
#include "accounts/auth_gate.h"
#include "paint/app_theme.h"
#include "shots_areas.h"
#include "support/settle.h"
#include "support/ui_world.h"
#include "ui/accounts/auth_screen.h"
#include "ui/accounts/change_password_dialog.h"
#include "ui/accounts/delete_account_dialog.h"
#include "ui/app/loading_view.h"
#include "ui/app/main_window.h"
#include "ui/app/root_view.h"

#include <QLineEdit>
#include <QPushButton>

namespace corvena::shots {

namespace {

// Built in member order, since root takes the services of world and window takes both; destroyed
// the other way round, so the window goes first.
struct SignedOut {
    test::UiWorld world;
    RootState root{*world.services};
    MainWindow window{root, world.context()};

    AuthScreen& screen() {
        // The gate reaches its sign-in state through the event loop, so the current view is an
        // AuthScreen only after this wait. The cast result is used without a check and depends on
        // it.
        test::settleUntil([this] { return root.gate().shown() == AuthGate::Shown::signIn; });
        return *qobject_cast<AuthScreen*>(window.rootView().current());
    }
    void type(const char* field, const QString& text) {
        // Fields are found by object name, so the name passed in must belong to a line edit that
        // exists at this moment.
        auto* input = window.findChild<QLineEdit*>(QString::fromLatin1(field));
        input->setText(text);
        // setText() emits textChanged but not textEdited, which Qt keeps for typing. It is emitted
        // by hand so that code listening for user input sees the new text.
        Q_EMIT input->textEdited(text);
    }
};

// The sign-in window, prepared by the given steps.
Shot signIn(QString name, std::function<void(SignedOut&)> prepare) {
    // prepare is copied into the lambda because build runs long after this function has returned.
    return Shot{.name = std::move(name), .build = [prepare](std::shared_ptr<void>& holder) {
                    auto state = std::make_shared<SignedOut>();
                    // The window is a member of the state, so the holder must own the whole state;
                    // the returned pointer is valid just as long.
                    holder = state;
                    // Called for its wait: prepare can then rely on the sign-in form being there.
                    state->screen();
                    prepare(*state);
                    return static_cast<QWidget*>(&state->window);
                }};
}

// Fills in the account alone and leaves the rest of the session at its defaults.
AccountSession fixtureSession() {
    AccountSession session;
    session.account = test::UiWorld::account();
    return session;
}

} // namespace

// Only collects the shots; no view is built until the main loop calls build on each.
void addAccountShots(ShotSheet& sheet) {
    sheet.add(Shot{.name = QStringLiteral("loading"),
                   .build = [](std::shared_ptr<void>& holder) -> QWidget* {
                       return own(holder, new LoadingView(AppTheme::dark()));
                   }});
    sheet.add(signIn(QStringLiteral("signin"), [](SignedOut&) {}));
    // The stored token could not be checked (the account server answered 503): Retry.
    sheet.add(Shot{.name = QStringLiteral("gate-unreachable"),
                   .build = [](std::shared_ptr<void>& holder) -> QWidget* {
                       // The root and window are pointers here, unlike in SignedOut, so that the
                       // stored token and the 503 answer are in place before RootState is created.
                       struct Unreachable {
                           test::UiWorld world;
                           std::unique_ptr<RootState> root;
                           std::unique_ptr<MainWindow> window;
                       };
                       auto state = std::make_shared<Unreachable>();
                       holder = state;
                       state->world.storeToken();
                       state->world.server.answer(
                           "/auth/me", test::TestHttpServer::json(503, "{\"error\": \"db\"}"));
                       state->root = std::make_unique<RootState>(*state->world.services);
                       state->window =
                           std::make_unique<MainWindow>(*state->root, state->world.context());
                       // Waits for the gate to give up on the token, since the picture is of that
                       // state and not of the check before it.
                       test::settleUntil([&] {
                           return state->root->gate().shown() == AuthGate::Shown::unreachable;
                       });
                       return static_cast<QWidget*>(state->window.get());
                   }});
    sheet.add(signIn(QStringLiteral("signin-register"), [](SignedOut& s) {
        // The form is switched before the fields are looked up, so the text lands in the form that
        // is pictured.
        s.screen().flow().switchForm();
        s.type("name", QStringLiteral("Ada Lovelace"));
        s.type("email", QStringLiteral("ada@example.com"));
        s.type("password", QStringLiteral("correct horse"));
    }));
    sheet.add(signIn(QStringLiteral("signin-error"), [](SignedOut& s) {
        // The refusal is set up before submit() sends the request.
        s.world.server.answer("/auth/login", test::TestHttpServer::json(
                                                 401, R"({"error":"Invalid email or password."})"));
        s.type("email", QStringLiteral("ada@example.com"));
        s.type("password", QStringLiteral("wrong"));
        SignInFlow& flow = s.screen().flow();
        flow.submit();
        // The answer comes through the event loop, so the step ends only when the flow holds an
        // error to show.
        test::settleUntil([&flow] { return flow.error().has_value(); });
    }));
    sheet.add(signIn(QStringLiteral("signin-waiting-for-browser"), [](SignedOut& s) {
        // The exchange answers 202, accepted but not finished, so the flow has no session to go on
        // with and keeps waiting while the picture is taken.
        s.world.server.answer("/auth/oauth/exchange", test::TestHttpServer::json(202, "{}"));
        s.screen().flow().oauth(QStringLiteral("github"));
    }));

    sheet.add(Shot{.name = QStringLiteral("dialog-change-password"),
                   .size = {420, 260},
                   .build = [](std::shared_ptr<void>& holder) -> QWidget* {
                       return own(holder,
                                  new ChangePasswordDialog(AppTheme::dark(), fixtureSession()));
                   }});
    sheet.add(Shot{.name = QStringLiteral("dialog-change-password-error"),
                   .size = {420, 290},
                   .build = [](std::shared_ptr<void>& holder) -> QWidget* {
                       // own() returns the dialog with its own type, so its field and flow can be
                       // used before it is passed on as a plain widget.
                       auto* dialog = own(
                           holder, new ChangePasswordDialog(AppTheme::dark(), fixtureSession()));
                       auto* input = dialog->findChild<QLineEdit*>(QStringLiteral("replacement"));
                       input->setText(QStringLiteral("short"));
                       Q_EMIT input->textEdited(input->text());
                       // Submits right after the edit signal, so the flow works on "short" and the
                       // dialog is returned in the state that leaves.
                       dialog->flow().submit();
                       return dialog;
                   }});
    sheet.add(Shot{.name = QStringLiteral("dialog-delete-account"),
                   .size = {420, 170},
                   .build = [](std::shared_ptr<void>& holder) -> QWidget* {
                       return own(holder, new DeleteAccountDialog(AppTheme::dark()));
                   }});
}

} // namespace corvena::shots
