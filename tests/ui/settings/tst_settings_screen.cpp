/*
 * Drives the provider settings screen through its real widgets and checks both what it shows and
 * what the shell's settings hold afterwards. Each test function builds a Settings fixture, which
 * sets up a test world, then a shell, then runs an optional hook that seeds stored values, and
 * only then builds the screen. Widgets are found by object name, so those names are a contract
 * between the screen and these tests. Two tests run once per row of a data table, while the others
 * walk through one longer interaction. Results that arrive later, such as scrolling or a server's
 * reply, are polled for or waited on.
 */
#include "images/media_settings.h"
#include "paint/app_theme.h"
#include "platform/secret_box.h"
#include "support/settle.h"
#include "support/test_http_server.h"
#include "support/ui_world.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/source_card.h"
#include "ui/widgets/icon_glyph.h"
#include "ui/widgets/status_dot.h"
#include "voice/voice_settings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvena;

namespace {

// The fixture owns everything one test needs. Member order matters: the screen is built from the
// shell and the world, and the shell from the world, so members must be destroyed in the reverse
// order of their declaration. Keep a new member that depends on another below it.
struct Settings {
    test::UiWorld world;
    std::unique_ptr<ShellState> shell;
    std::unique_ptr<SettingsScreen> screen;

    // The hook runs when the shell exists but the screen does not, so whatever it stores is
    // already there when the screen is built. It receives the half-built fixture: shell and world
    // are usable, screen is still null.
    explicit Settings(std::function<void(Settings&)> before = {}) {
        shell = world.shell(test::UiWorld::account());
        if (before)
            before(*this);
        screen = std::make_unique<SettingsScreen>(*shell, world.context());
        screen->resize(1000, 1600);
        screen->show();
        screen->activateWindow();
        // Focus checks such as hasFocus() hold only in the active window, so the fixture waits for
        // activation before a test goes on.
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
    }
    ~Settings() { screen.reset(); }
    // Rows are named after the provider as displayed, spaces included: "System Voice" is looked up
    // as "row_System Voice". The result is null when there is no such row.
    QWidget* row(const QString& name) const {
        return screen->findChild<QWidget*>(QStringLiteral("row_") + name);
    }
    QWidget* section(const QString& name) const {
        return screen->findChild<QWidget*>(QStringLiteral("section_") + name);
    }
    // The search starts at the card, not at the screen, because the voice card and the media card
    // both use the names "sources" and "key" for their children.
    QComboBox* sources(SourceCard& card) const {
        return card.findChild<QComboBox*>(QStringLiteral("sources"));
    }
    QLineEdit* key(SourceCard& card) const {
        return card.findChild<QLineEdit*>(QStringLiteral("key"));
    }
    // Picks a source as a user would. QComboBox emits activated() only for user interaction, not
    // for setCurrentIndex(), so the signal is sent by hand after the index has changed. The id is
    // matched against the item data, not the visible text; an unknown id gives -1, which clears
    // the selection.
    void choose(SourceCard& card, const QString& id) {
        QComboBox* box = sources(card);
        const int index = box->findData(id);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name. Every test builds its own Settings, so no test relies on widgets left
// by another.
class TstSettingsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headerWithBackAndLegend() {
        Settings s;
        QCOMPARE(s.screen->findChild<QLabel*>(QStringLiteral("title"))->text(),
                 QStringLiteral("Providers"));
        auto* back = s.screen->findChild<QToolButton*>(QStringLiteral("back"));
        QCOMPARE(back->toolTip(), QStringLiteral("Back"));
        // The search is recursive and also returns the dots inside provider rows. Those are told
        // apart by their parent's "row_" name, which leaves just the legend's dots.
        QStringList legend;
        for (StatusDot* dot : s.screen->findChildren<StatusDot*>()) {
            if (!dot->parentWidget()->objectName().startsWith(QStringLiteral("row_")))
                legend.append(dot->label());
        }
        QCOMPARE(legend, (QStringList{"Configured", "Local"}));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(s.shell->view(), AppView::home);
    }

    // The expected colour depends on whether anything is ready, not on whether everything is: "2/3
    // ready" is green, while "0/2 ready" is muted.
    void sectionsCountReadyRows_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("green");
        QTest::newRow("Composition") << "Composition"
                                     << "2/2 ready" << true;
        QTest::newRow("Voiceover") << "Voiceover"
                                   << "2/3 ready" << true;
        QTest::newRow("Image") << "Image"
                               << "0/2 ready" << false;
        QTest::newRow("Video") << "Video"
                               << "0/1 ready" << false;
        QTest::newRow("Agent") << "Agent"
                               << "0/2 ready" << false;
    }
    void sectionsCountReadyRows() {
        QFETCH(QString, group);
        QFETCH(bool, green);
        Settings s;
        QWidget* section = s.section(group);
        QVERIFY(section);
        auto* count = section->findChild<QLabel*>(QStringLiteral("count"));
        // QTEST compares with the named column of the current data row, which is why "count" is
        // not fetched above.
        QTEST(count->text(), "count");
        const AppTheme& theme = AppTheme::dark();
        QCOMPARE(count->palette().color(QPalette::WindowText),
                 green ? theme.success : theme.textMuted);
    }

    void rowsShowStatusDetailAndAction_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("action"); // empty: a check mark
        QTest::addColumn<bool>("enabled");
        QTest::newRow("FFmpeg") << "FFmpeg"
                                << "Available"
                                << "computer"
                                << "system binary"
                                << "" << false;
        QTest::newRow("System Voice") << "System Voice"
                                      << "Available"
                                      << "computer"
                                      << "espeak-ng · on-device"
                                      << "" << false;
        QTest::newRow("ElevenLabs") << "ElevenLabs"
                                    << "Not set up"
                                    << "cloud"
                                    << "ELEVENLABS_API_KEY"
                                    << "Add key" << true;
        // Same action text as the ElevenLabs row, but the button is disabled, so the text alone
        // does not tell whether a key can be entered.
        QTest::newRow("FLUX") << "FLUX"
                              << "Not set up"
                              << "cloud"
                              << "FAL_KEY"
                              << "Add key" << false;
        QTest::newRow("Ollama") << "Ollama"
                                << "Not set up"
                                << "computer"
                                << "local LLM"
                                << "Install" << false;
    }
    void rowsShowStatusDetailAndAction() {
        QFETCH(QString, name);
        QFETCH(QString, action);
        QFETCH(bool, enabled);
        Settings s;
        QWidget* row = s.row(name);
        QVERIFY(row);
        QTEST(row->findChild<StatusDot*>(QStringLiteral("status"))->label(), "status");
        QTEST(row->findChild<IconGlyph*>(QStringLiteral("kind"))->name(), "kind");
        QTEST(row->findChild<QLabel*>(QStringLiteral("detail"))->text(), "detail");
        auto* button = row->findChild<QPushButton*>(QStringLiteral("action"));
        // A row has either an action button or a check mark, never both and never neither. An
        // empty action in the table stands for the check mark, and "enabled" is then not looked
        // at.
        QCOMPARE(button != nullptr, !action.isEmpty());
        QCOMPARE(row->findChild<IconGlyph*>(QStringLiteral("check")) != nullptr, action.isEmpty());
        if (button) {
            QCOMPARE(button->text(), action);
            QCOMPARE(button->isEnabled(), enabled);
            if (!enabled)
                QCOMPARE(button->toolTip(), QStringLiteral("Not available in this version"));
        }
    }

    // Follows one key from the row's button to the card, into the stored settings and back to the
    // row. The first half checks that opening the input merely shows ElevenLabs in the drop-down;
    // the second checks that typing a key is what selects it.
    void addKeyOpensTheElevenLabsKeyAndTheRowFollowsIt() {
        Settings s;
        s.screen->resize(1000, 500); // the key input starts out of view
        SourceCard& voice = s.screen->voiceCard();
        const QString before = s.shell->voiceSettings().selectedId();
        QVERIFY(before != QLatin1String("elevenlabs"));
        QTest::mouseClick(
            s.row(QStringLiteral("ElevenLabs"))->findChild<QPushButton*>(QStringLiteral("action")),
            Qt::LeftButton);
        QCOMPARE(s.sources(voice)->currentData().toString(), QStringLiteral("elevenlabs"));
        // Not chosen without a key: the stored source stays as it was.
        QCOMPARE(s.shell->voiceSettings().selectedId(), before);
        QLineEdit* key = s.key(voice);
        QVERIFY(key->isVisible());
        QVERIFY(key->hasFocus());
        // Scrolled into view.
        QTRY_VERIFY(s.screen->rect().contains(
            QRect(key->mapTo(s.screen.get(), QPoint(0, 0)), key->size())));
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QCOMPARE(key->placeholderText(), QStringLiteral("API key"));
        // The blanks around the key are deliberate: the stored key is trimmed to "sk_42", while
        // the input keeps the text exactly as typed, so the field is not rewritten under the
        // user's cursor.
        QTest::keyClicks(key, QStringLiteral("  sk_42 "));
        QCOMPARE(key->text(), QStringLiteral("  sk_42 "));
        QCOMPARE(s.shell->voiceSettings().keyFor(QStringLiteral("elevenlabs")),
                 QStringLiteral("sk_42"));
        QCOMPARE(s.shell->voiceSettings().selectedId(), QStringLiteral("elevenlabs"));
        // The condition is never true, so the time limit is what ends this wait. It gives the row
        // and the section count time to follow the new key.
        test::settleUntil([] { return false; }, std::chrono::milliseconds(50));
        // Looked up after the wait, so the check also holds if the screen replaces its row widgets
        // while refreshing.
        QWidget* row = s.row(QStringLiteral("ElevenLabs"));
        QCOMPARE(row->findChild<StatusDot*>(QStringLiteral("status"))->label(),
                 QStringLiteral("Configured"));
        // The section starts at "2/3 ready", as the table for sectionsCountReadyRows() has it; the
        // new key makes ElevenLabs the third.
        QCOMPARE(s.section(QStringLiteral("Voiceover"))
                     ->findChild<QLabel*>(QStringLiteral("count"))
                     ->text(),
                 QStringLiteral("3/3 ready"));
    }

    void voiceCardTextsAndStoredChoice() {
        // A stored key alone does not switch the source: the card still opens on one that takes no
        // key, with the "noKey" widget in place of the input.
        Settings s([](Settings& self) {
            VoiceSettings& voice = self.shell->voiceSettings();
            voice.load();
            voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_stored"));
        });
        SourceCard& card = s.screen->voiceCard();
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("title"))->text(),
                 QStringLiteral("Narration voice"));
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("note"))->text(),
                 QStringLiteral("Which engine speaks the narration. The system voice is free and "
                                "runs offline on every platform."));
        QVERIFY(card.findChild<QWidget*>(QStringLiteral("noKey"))->isVisible());
        QVERIFY(!s.key(card)->isVisible());
        // With a key already stored, choosing the source selects it at once, unlike in
        // addKeyOpensTheElevenLabsKeyAndTheRowFollowsIt(), where the choice waits for a key.
        s.choose(card, QStringLiteral("elevenlabs"));
        QCOMPARE(s.key(card)->text(), QStringLiteral("sk_stored"));
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("hint"))->text().isEmpty());
        QCOMPARE(s.shell->voiceSettings().selectedId(), QStringLiteral("elevenlabs"));
    }

    // Keys protected with a key file that is gone are said to be unreadable, not absent, until
    // a new one is typed.
    void unreadableStoredKeysAreNamed() {
        // The keys are protected with a separate key file, other.key, and written straight to the
        // preferences instead of through setKey(). The card therefore finds a stored value that it
        // cannot open.
        Settings s([](Settings& self) {
            SecretBox other(self.world.env.root() + QStringLiteral("/other.key"));
            self.world.services->preferences().setValue(
                QStringLiteral("voice_keys"),
                other.protect(QStringLiteral(R"({"elevenlabs": "sk_lost"})")));
        });
        SourceCard& card = s.screen->voiceCard();
        auto* unreadable = card.findChild<QLabel*>(QStringLiteral("unreadable"));
        QVERIFY(!unreadable->isVisible()); // the system voice takes no key
        s.choose(card, QStringLiteral("elevenlabs"));
        // The input stays empty because the old key cannot be recovered; the message beside it is
        // what distinguishes this from a key never stored.
        QCOMPARE(s.key(card)->text(), QString());
        QVERIFY(unreadable->isVisible());
        QVERIFY(unreadable->text().contains(
            QStringLiteral("stored, but cannot be read (the key file is missing or damaged); set "
                           "it again")));
        QTest::keyClicks(s.key(card), QStringLiteral("sk_new"));
        QVERIFY(!unreadable->isVisible());
        QCOMPARE(s.shell->voiceSettings().keyFor(QStringLiteral("elevenlabs")),
                 QStringLiteral("sk_new"));
    }

    // The local voice server's address: shown with its source, reached from the drop-down by
    // Tab, a typed address read once (a bad one refused and named, the saved one kept), a good
    // one saved and its server's voices listed.
    void localVoiceServerAddress() {
        // This server answers 404 on both paths, so it offers no voice list and the card ends up
        // at "No voices listed". Both servers are declared before the fixture and so outlive the
        // screen that talks to them.
        test::TestHttpServer before;
        before.answer("/v1/audio/voices", test::TestHttpServer::json(404, "{}"));
        before.answer("/v1/models", test::TestHttpServer::json(404, "{}"));
        test::TestHttpServer server;
        server.answer("/v1/audio/voices",
                      test::TestHttpServer::json(200, R"({"voices": ["af_heart", "bf_emma"]})"));
        const QString oldAddress = before.baseUrl().toString();
        Settings s([&](Settings& self) {
            VoiceSettings& voice = self.shell->voiceSettings();
            voice.load();
            voice.setServerAddress(oldAddress);
        });
        SourceCard& card = s.screen->voiceCard();
        auto* field = card.findChild<QLineEdit*>(QStringLiteral("serverAddress"));
        auto* error = card.findChild<QLabel*>(QStringLiteral("serverError"));
        auto* voices = card.findChild<QLabel*>(QStringLiteral("serverVoices"));
        QVERIFY(field && error && voices);
        QVERIFY(!field->isVisible()); // the system voice has no server
        s.choose(card, QStringLiteral("local"));
        QVERIFY(field->isVisible());
        QCOMPARE(field->accessibleName(), QStringLiteral("Local voice server address"));
        QCOMPARE(field->text(), oldAddress);
        QTRY_VERIFY(voices->text().startsWith(QStringLiteral("No voices listed")));

        // Focus is put on the drop-down first, so that a single Tab shows the address field comes
        // next in the tab order.
        s.sources(card)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(s.sources(card), Qt::Key_Tab);
        QVERIFY(field->hasFocus());
        // Selecting everything makes the typed text replace the old address instead of being added
        // to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("localhost 8880"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("“localhost 8880” is not a server address: type one "
                                               "that starts with http:// or https://, such as "
                                               "http://127.0.0.1:8880"));
        QCOMPARE(field->text(), QStringLiteral("localhost 8880"));
        // value_or() turns a missing preference into an empty string, so a lost address shows up
        // as a failed comparison with the old one.
        QCOMPARE(s.world.services->preferences()
                     .value(QStringLiteral("voice_server"))
                     .value_or(QString()),
                 oldAddress);

        // The leading blanks must be dropped on Return. Unlike the key input, this field is
        // rewritten with the cleaned address, and the preference holds the same text.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("  ") + server.baseUrl().toString());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!error->isVisible());
        QCOMPARE(field->text(), server.baseUrl().toString());
        QCOMPARE(s.world.services->preferences()
                     .value(QStringLiteral("voice_server"))
                     .value_or(QString()),
                 server.baseUrl().toString());
        // The count and names come from the server's JSON reply, which arrives later, hence the
        // polling. Waiting here also ensures that a request has been recorded before first() is
        // called on the list below.
        QTRY_COMPARE(voices->text(), QStringLiteral("2 voices: af_heart, bf_emma"));
        QCOMPARE(server.requests().first().path(), QByteArray("/v1/audio/voices"));
        QCOMPARE(s.shell->voiceSettings().localSource().address(), server.baseUrl().toString());

        s.choose(card, QStringLiteral("system"));
        QVERIFY(!field->isVisible());
    }

    void imageCardHidesTheKeyForASourceWithoutOne() {
        Settings s([](Settings& self) {
            MediaSettings& media = self.shell->media();
            media.load();
            media.setSource(QStringLiteral("pexels"));
        });
        SourceCard& card = s.screen->mediaCard();
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("note"))->text(),
                 QStringLiteral("Where each scene’s background image comes from."));
        QCOMPARE(s.sources(card)->currentData().toString(), QStringLiteral("pexels"));
        QVERIFY(s.key(card)->isVisible());
        QCOMPARE(s.key(card)->text(), QString());
        // No key was ever stored: an empty input, and nothing to warn of.
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("unreadable"))->isVisible());
        // The key is saved under the source chosen at that moment, pexels, so switching to another
        // source must neither lose it nor move it.
        QTest::keyClicks(s.key(card), QStringLiteral("px_1"));
        s.choose(card, QStringLiteral("none"));
        QVERIFY(!s.key(card)->isVisible());
        // For "none" the card shows neither the input nor the "noKey" widget, whereas the voice
        // card does show "noKey" for the system voice.
        QVERIFY(!card.findChild<QWidget*>(QStringLiteral("noKey"))->isVisible());
        QCOMPARE(s.shell->media().keyFor(QStringLiteral("pexels")), QStringLiteral("px_1"));
        // Going back refills the input from the stored key, which shows that the earlier switch
        // only hid it.
        s.choose(card, QStringLiteral("pexels"));
        QCOMPARE(s.key(card)->text(), QStringLiteral("px_1"));
    }
};

// Supplies main() with an application object and runs the test class. The .moc include below is
// needed because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TstSettingsScreen)
#include "tst_settings_screen.moc"
