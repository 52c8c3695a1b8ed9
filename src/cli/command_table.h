#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace corvena {

class CorvenaCli;

// One way to call a command: what it must be given ("REQUEST.json -o OUT.mp4"), then, in the
// help, the command's other options; and what it does.
struct CommandForm {
    QString arguments;
    QString help;
    bool withOptions = true;
};

// One command of the command line: its name, its forms, what `corvena --help` says of it, its
// own help page (`corvena serve --help`; none for most), whether it takes positional arguments,
// and what runs it.
struct CommandRow {
    using Run = std::function<QCoro::Task<int>(CorvenaCli&, QStringList)>;

    QString name;
    QList<CommandForm> forms;
    QString summary;
    QString manual;
    bool takesPositional = true;
    Run run; // none: main runs it (serve needs an event loop and a stop of its own)
};

// The catalogue whose sources a setting names.
enum class Catalogue { None, Voice, Image };

// One settings command: `corvena settings VERB NAME ARGUMENTS`, with how many arguments follow
// the name, the help, the catalogue its first argument names a source of, and what it does.
struct SettingRow {
    using Run = std::function<int(CorvenaCli&, const QStringList&)>;

    QString verb;
    QString name;
    QString arguments; // in the help: "SOURCE [-]"
    int fewest = 0;
    int most = 0;
    Catalogue catalogue = Catalogue::None;
    QString help;
    Run run;

    // Whether the command (verb, name, arguments) is this one.
    bool takes(const QStringList& command) const;
};

} // namespace corvena
