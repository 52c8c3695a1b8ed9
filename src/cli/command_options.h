#pragma once

#include "command_table.h"
#include "jobs/video_request.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvena {

// What a command line's options set: the video options of plan, render and make, the output,
// the batch file of make, and serve's listening settings, with the arguments left over.
struct CommandOptions : VideoOptions {
    QStringList positional;
    QString output;
    QString from; // make: the file of briefs
    // serve: unset port and concurrency come from the settings.
    std::optional<int> port;
    std::optional<int> concurrency;
    QString listen = QStringLiteral("127.0.0.1");
    QString database; // serve: unset comes from the setting serve-database
    QString results;  // serve: the folder every worker writes its results to
    bool printToken = false;
    bool help = false; // the reading stopped here: the command's help is all there is to do
    // The usage errors, in the order of the arguments that caused them.
    QStringList errors;
};

// One option of the command line: its names, the name of its value in the help (none: a flag),
// the commands that take it, its help text, and what it sets. `apply` is given the value (none
// when the arguments ended first) and answers the usage error, or none. Commands that read it
// without offering it (render's --sample, which has nothing to plan) are `tolerated`.
struct OptionRow {
    using Apply =
        std::function<std::optional<QString>(CommandOptions&, const std::optional<QString>&)>;

    QStringList names;
    QString value;
    QStringList commands;
    QString help;
    Apply apply;
    QStringList tolerated;
    bool inSynopsis = true;    // false: the help's own option
    bool everyCommand = false; // read by every command (--help), whatever `commands` says

    bool takesValue() const { return !value.isEmpty(); }
    bool isFor(const QString& command) const {
        return everyCommand || commands.contains(command) || tolerated.contains(command);
    }
    // "[--jobs N]"; the name shown is the longest (--output over -o).
    QString synopsis() const;
    // "-o, --output OUT.mp4"
    QString title() const;
};

// A whole number from lowest to highest written in text; none for anything else.
std::optional<int> wholeNumber(const QString& text, int lowest, int highest);

// Every option of every command.
const QList<OptionRow>& optionRows();

// Reads the arguments of the command by the table. An argument that is no option of the
// command is an unknown option when it starts with "-" (or always, when the command takes no
// positional arguments); otherwise it is positional. An option that takes a value takes the
// next argument, whatever it is. Reading goes on after an error, so every error is kept; it
// stops at the command's help.
CommandOptions readOptions(const CommandRow& command, const QStringList& arguments);

} // namespace corvena
