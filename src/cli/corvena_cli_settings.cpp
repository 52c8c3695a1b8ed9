// corvena settings: the voice and image sources, their keys, and serve's settings.
#include "corvena_cli.h"
#include "images/media_settings.h"
#include "jobs/postgres_connection.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/protected_preferences.h"
#include "platform/secret_box.h"
#include "secret_input.h"
#include "serve_command.h"
#include "voice/voice_settings.h"

#include <QUrl>

namespace corvena {

namespace {

// "unknown voice source "x" (the voice sources are: a, b)", or none when the id is a source's.
template <typename Sources>
std::optional<QString> unknownSource(const Sources& sources, const QString& id, const char* kind) {
    // Gathers the ids while searching; they are used only when no source matches, and then appear
    // in the catalogue's own order.
    QStringList ids;
    for (const auto& source : sources) {
        if (source->id() == id)
            return std::nullopt;
        ids << source->id();
    }
    // One arg() call fills all the places at once, so an id typed as x%3 is shown as typed.
    // Chained calls would replace the %3 inside it with the list.
    return QStringLiteral("unknown %1 source \"%2\" (the %1 sources are: %3)")
        .arg(QLatin1String(kind), id, ids.join(QStringLiteral(", ")));
}

// An empty key has two meanings: none was stored, or the stored keys could not be read. The
// unreadable case is tested first, so that it is not reported as "not set".
QString masked(const QString& key, bool unreadable) {
    if (key.isEmpty() && unreadable)
        return unreadableKeysText();
    if (key.isEmpty())
        return QStringLiteral("not set");
    // Shows at most a quarter of the key and never more than 4 characters: 16 or more characters
    // show 4, 8 show 2, and a key of 3 shows none.
    return QStringLiteral("set, ending in %1")
        .arg(key.right(std::min<qsizetype>(4, key.size() / 4)));
}

// Whether the argument after the setting's name names a source: whatever follows a set, and the
// one argument of a get. Checked before the command is matched, so a mistyped source is named
// as such even in a command that is wrong otherwise.
bool namesSource(const QString& verb, qsizetype given) {
    // given is the argument count minus 2, so it is negative for a command as short as "set"
    // alone. Both tests are then false, which keeps the caller from reading arguments[2] when it
    // is not there.
    return (verb == QLatin1String("set") && given >= 1) ||
           (verb == QLatin1String("get") && given == 1);
}

} // namespace

// value() yields an empty string for a missing position, so a short command simply fails to match.
// The range check is also what lets a row's function index arguments[2]: a row whose fewest is 1
// never runs without it.
bool SettingRow::takes(const QStringList& command) const {
    // Counts what follows the verb and the name: "set voice-key SOURCE -" has 4 entries, so 2 are
    // given, which is the most that row allows.
    const qsizetype given = command.size() - 2;
    return command.value(0) == verb && command.value(1) == name && given >= fewest && given <= most;
}

// The table is built once and outlives this call, so its functions capture print and setKey by
// copy; capturing these locals by reference would leave them dangling after the first return.
const QList<SettingRow>& CorvenaCli::settingRows() {
    const QString source = QStringLiteral("SOURCE");
    const QString keyHelp = QStringLiteral(
        "the key is read from standard input (without echo on a terminal), so it does not show "
        "in ps or the shell's history; keys are stored protected and never printed in full");
    const auto print = [](CorvenaCli& cli, const QString& text) {
        cli.m_out << text << "\n";
        return 0;
    };
    // The key of "set voice-key|image-key SOURCE [KEY|-]"; none said so already.
    const auto setKey = [](CorvenaCli& cli, const QStringList& arguments, auto& settings) {
        // settings is a generic parameter, so the same steps serve the voice and the image
        // settings. The source in arguments[2] has already been checked against the catalogue by
        // settingsCommand.
        const std::optional<QString> key = cli.keyArgument(arguments);
        // Stops before setKey, so a missing key leaves the stored one as it was.
        if (!key)
            return cli.failure(QStringLiteral("no key was given on standard input"));
        settings.setKey(arguments[2], *key);
        return 0;
    };
    // The two numbers in a row are the fewest and the most arguments after the name. The catalogue
    // decides whether settingsCommand loads the sources and checks the source's name before the
    // row runs, so a row that takes a SOURCE must not say None.
    static const QList<SettingRow> rows{
        {QStringLiteral("get"),
         QStringLiteral("voice-source"),
         {},
         0,
         0,
         Catalogue::Voice,
         {},
         [print](CorvenaCli& cli, const QStringList&) {
             // No load() here: settingsCommand has loaded both settings for every row whose
             // catalogue is not None.
             return print(cli, cli.m_services.voice.selectedId());
         }},
        {QStringLiteral("get"),
         QStringLiteral("image-source"),
         {},
         0,
         0,
         Catalogue::Image,
         {},
         [print](CorvenaCli& cli, const QStringList&) {
             return print(cli, cli.m_services.media.selectedId());
         }},
        {QStringLiteral("get"),
         QStringLiteral("voice-key"),
         source,
         1,
         1,
         Catalogue::Voice,
         {},
         [print](CorvenaCli& cli, const QStringList& arguments) {
             VoiceSettings& voice = cli.m_services.voice;
             // Only the masked form reaches print, so the full key is never written out.
             return print(cli, masked(voice.keyFor(arguments[2]), voice.keysUnreadable()));
         }},
        {QStringLiteral("get"),
         QStringLiteral("image-key"),
         source,
         1,
         1,
         Catalogue::Image,
         {},
         [print](CorvenaCli& cli, const QStringList& arguments) {
             MediaSettings& media = cli.m_services.media;
             return print(cli, masked(media.keyFor(arguments[2]), media.keysUnreadable()));
         }},
        {QStringLiteral("set"),
         QStringLiteral("voice-source"),
         source,
         1,
         1,
         Catalogue::Voice,
         {},
         [](CorvenaCli& cli, const QStringList& arguments) {
             cli.m_services.voice.setSource(arguments[2]);
             return 0;
         }},
        {QStringLiteral("set"),
         QStringLiteral("image-source"),
         source,
         1,
         1,
         Catalogue::Image,
         {},
         [](CorvenaCli& cli, const QStringList& arguments) {
             cli.m_services.media.setSource(arguments[2]);
             return 0;
         }},
        {QStringLiteral("set"), QStringLiteral("voice-key"), source + QStringLiteral(" [-]"), 1, 2,
         Catalogue::Voice, keyHelp,
         [setKey](CorvenaCli& cli, const QStringList& arguments) {
             return setKey(cli, arguments, cli.m_services.voice);
         }},
        {QStringLiteral("set"), QStringLiteral("image-key"), source + QStringLiteral(" [-]"), 1, 2,
         Catalogue::Image, keyHelp,
         [setKey](CorvenaCli& cli, const QStringList& arguments) {
             return setKey(cli, arguments, cli.m_services.media);
         }},
        {QStringLiteral("get"),
         QStringLiteral("voice-server"),
         {},
         0,
         0,
         Catalogue::None,
         {},
         [print](CorvenaCli& cli, const QStringList&) {
             VoiceSettings& voice = cli.m_services.voice;
             // The row's catalogue is None, so settingsCommand has not loaded the voice settings
             // and the row does it itself. The other voice-server and voice-fallback rows do the
             // same.
             voice.load();
             return print(cli, voice.localSource().address());
         }},
        {QStringLiteral("set"), QStringLiteral("voice-server"), QStringLiteral("URL"), 1, 1,
         Catalogue::None,
         QStringLiteral("the local voice server's address (default http://127.0.0.1:8880): any "
                        "server that answers POST /v1/audio/speech"),
         [](CorvenaCli& cli, const QStringList& arguments) {
             // The parsed result serves only as a test. A bad address returns 1 before anything is
             // loaded or changed.
             if (!LocalVoiceSource::parseAddress(arguments[2]))
                 return cli.failure(QStringLiteral("voice-server takes an http:// or https:// "
                                                   "address"));
             VoiceSettings& voice = cli.m_services.voice;
             voice.load();
             voice.setServerAddress(arguments[2]);
             return 0;
         }},
        {QStringLiteral("get"),
         QStringLiteral("voice-fallback"),
         {},
         0,
         0,
         Catalogue::None,
         {},
         [print](CorvenaCli& cli, const QStringList&) {
             VoiceSettings& voice = cli.m_services.voice;
             voice.load();
             return print(cli, voice.fallsBackToSystem() ? QStringLiteral("system")
                                                         : QStringLiteral("fail"));
         }},
        {QStringLiteral("set"), QStringLiteral("voice-fallback"), QStringLiteral("system|fail"), 1,
         1, Catalogue::None,
         QStringLiteral("when the voice source fails, the system voice narrates the whole video "
                        "again (system, the default) or the render fails"),
         [](CorvenaCli& cli, const QStringList& arguments) {
             // The match is case-sensitive, so "System" is refused. Past this test, anything that
             // is not system can only be fail, which the single comparison below relies on.
             if (arguments[2] != QLatin1String("system") && arguments[2] != QLatin1String("fail"))
                 return cli.failure(QStringLiteral("voice-fallback takes system or fail"));
             VoiceSettings& voice = cli.m_services.voice;
             voice.load();
             voice.setFallsBackToSystem(arguments[2] == QLatin1String("system"));
             return 0;
         }},
        {QStringLiteral("get"),
         QStringLiteral("serve-port"),
         {},
         0,
         0,
         Catalogue::None,
         {},
         [](CorvenaCli& cli, const QStringList&) {
             // The default is only printed when nothing is stored; asking for a setting does not
             // write it.
             return cli.printServeSetting(ServeCommand::portKey(),
                                          QString::number(ServeCommand::defaultPort));
         }},
        {QStringLiteral("get"),
         QStringLiteral("serve-concurrency"),
         {},
         0,
         0,
         Catalogue::None,
         {},
         [](CorvenaCli& cli, const QStringList&) {
             // Repeats the default that the help of serve states; the two have to change together.
             return cli.printServeSetting(ServeCommand::concurrencyKey(), QStringLiteral("1"));
         }},
        {QStringLiteral("get"),
         QStringLiteral("serve-database"),
         {},
         0,
         0,
         Catalogue::None,
         {},
         [](CorvenaCli& cli, const QStringList&) { return cli.printServeDatabase(); }},
        {QStringLiteral("set"),
         QStringLiteral("serve-port"),
         QStringLiteral("N"),
         1,
         1,
         Catalogue::None,
         {},
         [](CorvenaCli& cli, const QStringList& arguments) {
             // The lower bound is the 1 in setServeSetting, so 0, which --port takes for a free
             // port, cannot be stored as the setting.
             return cli.setServeSetting(
                 arguments, ServeCommand::portKey(), 65535,
                 QStringLiteral("serve-port takes a port number from 1 to 65535"));
         }},
        {QStringLiteral("set"),
         QStringLiteral("serve-concurrency"),
         QStringLiteral("N"),
         1,
         1,
         Catalogue::None,
         {},
         [](CorvenaCli& cli, const QStringList& arguments) {
             // The bound and the message both name 16 and have to be kept in step.
             return cli.setServeSetting(
                 arguments, ServeCommand::concurrencyKey(), 16,
                 QStringLiteral("serve-concurrency takes a whole number from 1 to 16"));
         }},
        {QStringLiteral("set"), QStringLiteral("serve-database"),
         QStringLiteral("[ADDRESS|-|sqlite]"), 0, 1, Catalogue::None,
         QStringLiteral("the job store of corvena serve and corvena mcp: a postgresql:// "
                        "address shared by workers on many machines (stored protected; without "
                        "one, or with -, it is read from standard input), or sqlite for the "
                        "data folder's file (the default)"),
         [](CorvenaCli& cli, const QStringList& arguments) {
             // The row accepts no argument at all, so setServeDatabase must test the size before
             // it reads arguments[2].
             return cli.setServeDatabase(arguments);
         }},
    };
    return rows;
}

int CorvenaCli::printServeSetting(const QString& key, const QString& fallback) {
    // The stored text is printed as it is, without the range check that setServeSetting makes.
    m_out << m_services.preferences.value(key).value_or(fallback) << "\n";
    return 0;
}

int CorvenaCli::printServeDatabase() {
    try {
        // The address can hold a password, so it goes through redactedLocation before it is
        // printed.
        m_out << PostgresConnection::redactedLocation(
                     ServeCommand::storeLocation(m_services.preferences, m_services.secrets))
              << "\n";
    } catch (const ServiceError& error) {
        return failure(error.message());
    }
    return 0;
}

int CorvenaCli::setServeDatabase(const QStringList& arguments) {
    // Writes into the same preferences as the other serve settings, but with the secret box,
    // because the address may hold a password and must not be stored as plain text.
    ProtectedPreferences stored(m_services.preferences, m_services.secrets);
    // sqlite is not stored as a value: removing the address brings back the default store.
    if (arguments.size() == 3 && arguments[2] == QLatin1String("sqlite")) {
        if (!stored.remove(ServeCommand::databaseKey()))
            return failure(QStringLiteral("the setting could not be written"));
        return 0;
    }
    // Typed where it stays out of the shell's history: the address holds a password.
    const std::optional<QString> address =
        arguments.size() == 3 && arguments[2] != QLatin1String("-")
            ? std::optional<QString>(arguments[2])
            : m_services.secretInput.read(QStringLiteral("Address of the job database: "));
    // Covers input that gave nothing as well as text that is not an address. The address is
    // trimmed for the test and again for storing, so a stray space or line end from a pipe does no
    // harm.
    if (!address || !PostgresConnection::isAddress(address->trimmed()))
        return usageError(
            QStringLiteral("serve-database takes a postgresql:// address, or sqlite"));
    if (!stored.setValue(ServeCommand::databaseKey(), address->trimmed()))
        return failure(
            withKeyProblem(QStringLiteral("the setting could not be written"), m_services.secrets));
    return 0;
}

int CorvenaCli::setServeSetting(const QStringList& arguments, const QString& key, int highest,
                                const QString& problem) {
    // The row takes exactly one argument, so arguments[2] exists. For serve-concurrency, 16 is
    // accepted, while 0 and 17 give no value and end as a usage error with exit code 2.
    const std::optional<int> value = wholeNumber(arguments[2], 1, highest);
    if (!value)
        return usageError(problem);
    // Stores the parsed number written out again, not the text that was typed.
    if (!m_services.preferences.setValue(key, QString::number(*value)))
        return failure(QStringLiteral("the setting could not be written"));
    return 0;
}

std::optional<QString> CorvenaCli::keyArgument(const QStringList& arguments) {
    // A key given as an argument is returned as typed; only one read from standard input is
    // trimmed. A dash means the same as leaving the key out.
    if (arguments.size() == 4 && arguments[3] != QLatin1String("-"))
        return arguments[3];
    const std::optional<QString> key =
        m_services.secretInput.read(QStringLiteral("Key for %1: ").arg(arguments[2]));
    // A line of nothing but spaces counts as no key.
    if (!key || key->trimmed().isEmpty())
        return std::nullopt;
    return key->trimmed();
}

// Separate from settingsCommand because that has many early returns: whichever one is taken, the
// warnings are still collected here afterwards. They do not change the exit code.
int CorvenaCli::settings(const QStringList& arguments) {
    const int code = settingsCommand(arguments);
    for (const QString& warning : m_services.secrets.takeWarnings())
        m_err << "warning: " << warning << "\n";
    m_err.flush();
    return code;
}

int CorvenaCli::settingsCommand(const QStringList& arguments) {
    const QList<SettingRow>& rows = settingRows();
    // value() gives an empty string when the argument is missing, so "settings" alone matches no
    // row and ends as a usage error instead of reading past the list.
    const QString verb = arguments.value(0);
    const QString name = arguments.value(1);
    // The catalogue of the setting named; a name no row has is read as one of the sources'.
    std::optional<Catalogue> catalogue;
    // The loop does not stop at the first match. The get and set rows of one name carry the same
    // catalogue, and a new row has to keep to that, or the last one would decide for both.
    for (const SettingRow& row : rows) {
        if (row.name == name)
            catalogue = row.catalogue;
    }
    // serve's settings are plain values: the sources and their key store are not opened.
    if (catalogue != Catalogue::None) {
        m_services.voice.load();
        m_services.media.load();
    }
    // A source name that is not in the catalogue would be stored and then silently fall back
    // to the default source at every render.
    if (namesSource(verb, arguments.size() - 2)) {
        // Stays empty for serve's settings and for unknown names, which go on to the row search.
        // For "set voice-source nosuch extra" the source is named as unknown, although the extra
        // argument alone would make the command wrong.
        std::optional<QString> unknown;
        if (catalogue == Catalogue::Voice)
            unknown = unknownSource(m_services.voice.sources(), arguments[2], "voice");
        else if (catalogue == Catalogue::Image)
            unknown = unknownSource(m_services.media.sources(), arguments[2], "image");
        if (unknown)
            return sourceError(*unknown);
    }
    // Each pair of verb and name occurs once in the table, so at most one row can match and the
    // order of the rows does not matter here.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const SettingRow& each) { return each.takes(arguments); });
    if (row == rows.end())
        return usageError(QStringLiteral("unknown settings command"));
    int code = 0;
    try {
        // Only ServiceError is turned into a message here; another std::exception travels on to
        // run(), which reports it.
        code = row->run(*this, arguments);
    } catch (const ServiceError& error) {
        return failure(error.message());
    }
    // The rows write to m_out without flushing, so this one flush serves them all.
    m_out.flush();
    return code;
}

} // namespace corvena
