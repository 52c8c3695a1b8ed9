/*
 * Decides whether a text holds kanji and has kakasi rewrite it in hiragana, passing the text
 * through a work file and taking the reading from standard output. A failed write, a non-zero
 * exit, an exception or blank output each give the original text back.
 */
#include "kana_reading.h"

#include "platform/command_runner.h"

#include <QFile>
#include <QList>
#include <QStringList>

namespace corvena {

bool KanaReading::needsReading(const QString& text) {
    // Decoding to whole code points matters: rarer kanji take two UTF-16 units in a QString, and
    // neither half alone counts as Han.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::script(c) == QChar::Script_Han)
            return true;
    }
    return false;
}

QCoro::Task<QString> KanaReading::read(CommandRunner& runner, QString text, QString workPath) {
    QFile file(workPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.flush())
        co_return text;
    file.close();
    QString reading;
    try {
        RunOptions options;
        options.timeout = std::chrono::seconds(20);
        options.standardInputFile = workPath;
        QStringList arguments{QStringLiteral("-JH"), QStringLiteral("-i"), QStringLiteral("utf8"),
                              QStringLiteral("-o"), QStringLiteral("utf8")};
        const CommandResult result =
            co_await runner.run(QStringLiteral("kakasi"), std::move(arguments), std::move(options));
        if (result.exitCode == 0)
            reading = result.stdoutText.trimmed();
    } catch (...) {
        // Not installed, or it hung: the voice reads the kanji its own way.
    }
    QFile::remove(workPath);
    co_return reading.isEmpty() ? text : reading;
}

} // namespace corvena
