#pragma once

#include "command_table.h"

#include <QString>

namespace corvena {

// The help of the command line, laid out from its tables: `corvena --help` (every command, the
// options of those without a page of their own) and a command's own page.
class CommandHelp {
public:
    static constexpr int width = 92;

    static QString usage();
    // `corvena NAME --help`: the command's forms with its options, or its own page (serve).
    static QString page(const QString& name);

    // The settings rows as lines of `corvena --help`: rows of one verb, argument list and help
    // side by side ("get voice-source | image-source").
    static QList<CommandForm> settingForms(const QList<SettingRow>& rows);

    // The text in lines of at most `width` columns: the first after `first` (the command's
    // name, an option's title), the others indented by `indent`.
    static QString wrapped(const QString& text, const QString& first, int indent);
};

} // namespace corvena
