/*
 * Builds the help text of the command line as plain strings from the command and option tables, so
 * what is shown follows the rows. usage() walks every command and ends with one options section;
 * page() does the same for a single command, or prints its manual instead. Both turn a form into
 * words with synopsis(), and the line breaking is left to wrappedWords(), which wrapped() also
 * feeds after splitting running text at its spaces. Nothing is kept between calls.
 */
#include "command_help.h"

#include "command_options.h"
#include "corvena_cli.h"

#include <algorithm>
#include <functional>

namespace corvena {

namespace {

// Whether the option is spelt out in one of the command's forms, so it is not offered again.
bool namedInForms(const OptionRow& option, const CommandRow& command) {
    // Words are compared whole and every form counts, so a form with `-o OUT.mp4` keeps `[--output
    // OUT.mp4]` out of the synopsis of all the command's forms.
    for (const CommandForm& form : command.forms) {
        for (const QString& word : form.arguments.split(QLatin1Char(' '))) {
            if (option.names.contains(word))
                return true;
        }
    }
    return false;
}

// The words of the form's synopsis: its arguments, then the command's other options, each
// option one word however many spaces it holds.
QStringList synopsis(const CommandRow& command, const CommandForm& form) {
    QStringList words = form.arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!form.withOptions)
        return words;
    // This asks `commands`, not isFor(), so an option a command merely tolerates, such as --sample
    // for render, stays out of its synopsis.
    for (const OptionRow& option : optionRows()) {
        if (option.commands.contains(command.name) && option.inSynopsis &&
            !namedInForms(option, command))
            words << option.synopsis();
    }
    return words;
}

// Fills lines greedily. The first word is joined to `first` without a space, so `first` must bring
// its own gap, and that word never wraps, even when it overruns the width. A later word that is
// too long for a line gets one to itself, uncut. Without words the result is `first` alone.
QString wrappedWords(const QStringList& words, const QString& first, int indent) {
    QStringList lines;
    QString line = first;
    bool empty = true;
    for (const QString& word : words) {
        // The 1 is the space before the word: at a width of 92, a line of 85 takes a word of 6
        // (92) but not one of 7 (93).
        if (!empty && line.size() + 1 + word.size() > CommandHelp::width) {
            lines << line;
            line = QString(indent, QLatin1Char(' ')) + word;
        } else {
            line += (empty ? QString() : QStringLiteral(" ")) + word;
        }
        empty = false;
    }
    lines << line;
    QString text;
    for (QString& each : lines) {
        // `first` may end in padding or a gap that no word followed.
        while (each.endsWith(QLatin1Char(' ')))
            each.chop(1);
        text += each + QLatin1Char('\n');
    }
    return text;
}

// "options:" and each option that has help and that `shown` keeps, its title in a column.
QString optionsSection(const std::function<bool(const OptionRow&)>& shown) {
    QString text;
    const int column = 26;
    for (const OptionRow& option : optionRows()) {
        if (option.help.isEmpty() || !shown(option))
            continue;
        QString title = QStringLiteral("  ") + option.title();
        // Two of the 26 columns are the gap before the help. `  --jobs N` (10) is padded to 26; `
        // --caption-style plain|words` (29) is too long, so its help starts at column 31 and only
        // the lines after it return to 26.
        title =
            title.size() + 2 <= column ? title.leftJustified(column) : title + QStringLiteral("  ");
        text += CommandHelp::wrapped(option.help, title, column);
    }
    return text.isEmpty() ? text : QStringLiteral("\noptions:\n") + text;
}

} // namespace

QString CommandHelp::wrapped(const QString& text, const QString& first, int indent) {
    return wrappedWords(text.split(QLatin1Char(' '), Qt::SkipEmptyParts), first, indent);
}

QList<CommandForm> CommandHelp::settingForms(const QList<SettingRow>& rows) {
    QList<CommandForm> forms;
    const SettingRow* previous = nullptr;
    for (const SettingRow& row : rows) {
        const QString shown =
            row.arguments.isEmpty() ? row.name : row.name + QLatin1Char(' ') + row.arguments;
        // Only neighbouring rows are joined, so rows meant to share a line must stand together in
        // the table. The verb is written once, by the row that opens the form, and a non-null
        // `previous` means `forms` has a last entry.
        if (previous && previous->verb == row.verb && previous->arguments == row.arguments &&
            previous->help == row.help)
            forms.last().arguments += QStringLiteral(" | ") + shown;
        else
            forms << CommandForm{row.verb + QLatin1Char(' ') + shown, row.help, false};
        previous = &row;
    }
    return forms;
}

QString CommandHelp::usage() {
    QString text = QStringLiteral("usage: corvena COMMAND ...\n"
                                  "       corvena --version\n"
                                  "\n");
    const QString description(6, QLatin1Char(' '));
    QStringList paged; // commands with a page of their own list their options there
    for (const CommandRow& command : CorvenaCli::commands()) {
        const QString name = QStringLiteral("  ") + command.name + QLatin1Char(' ');
        for (const CommandForm& form : command.forms) {
            text += wrappedWords(synopsis(command, form), name, int(name.size()));
            if (!form.help.isEmpty())
                text += wrapped(form.help, description, int(description.size()));
        }
        if (!command.summary.isEmpty())
            text += wrapped(command.summary, description, int(description.size()));
        if (!command.manual.isEmpty())
            paged << command.name;
    }
    // Runs after the loop because it needs `paged` complete. One paged command among an option's
    // commands is enough to drop the option here, even if an unpaged command takes it too.
    text += optionsSection([&](const OptionRow& option) {
        return std::none_of(option.commands.begin(), option.commands.end(),
                            [&](const QString& c) { return paged.contains(c); });
    });
    text += QStringLiteral("\n"
                           "Every video is mastered to -14 LUFS, peaks under -1 dBTP.\n"
                           "Exit codes: 0 done, 1 failed, 2 usage.\n");
    return text;
}

QString CommandHelp::page(const QString& name) {
    const CommandRow* command = CorvenaCli::command(name);
    if (!command)
        return {};
    QString text;
    const QString prefix = QStringLiteral("corvena ") + command->name + QLatin1Char(' ');
    for (qsizetype i = 0; i < command->forms.size(); ++i) {
        const QString first =
            (i == 0 ? QStringLiteral("usage: ") : QStringLiteral("       ")) + prefix;
        text += wrappedWords(synopsis(*command, command->forms[i]), first, int(first.size()));
    }
    text += QLatin1Char('\n');
    // A manual replaces everything below, the options section included, so it has to describe the
    // command's options itself.
    if (!command->manual.isEmpty())
        return text + wrapped(command->manual, QStringLiteral("  "), 2);
    // Without a page of its own, the command's forms as `corvena --help` tells them (each
    // named when there are several), then its options.
    const bool several = command->forms.size() > 1;
    const QString indent(several ? 6 : 2, QLatin1Char(' '));
    for (const CommandForm& form : command->forms) {
        if (form.help.isEmpty())
            continue;
        if (several)
            text += QStringLiteral("  ") + prefix + form.arguments + QLatin1Char('\n');
        text += wrapped(form.help, indent, int(indent.size()));
    }
    if (!command->summary.isEmpty())
        text += wrapped(command->summary, QStringLiteral("  "), 2);
    return text + optionsSection([&](const OptionRow& option) {
               return option.commands.contains(command->name);
           });
}

} // namespace corvena
