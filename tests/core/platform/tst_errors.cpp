/*
 * Throws each error type in a table and catches it as ServiceError, which proves that one handler
 * for the base is enough for these types. The caught object must still print the name of the type
 * that was thrown, followed by its message.
 */
#include "platform/errors.h"

#include <QTest>

#include <functional>

using namespace corvena;

class TestErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachErrorPrintsItsTypeName() {
        const QString message = QStringLiteral("café failed");
        // The lambdas have different types, so std::function gives them a common one for the
        // table.
        const std::pair<const char*, std::function<void()>> cases[] = {
            {"ServiceError", [&] { throw ServiceError(message); }},
            {"OllamaException", [&] { throw OllamaException(message); }},
            {"VoiceException", [&] { throw VoiceException(message); }},
            {"TtsException", [&] { throw TtsException(message); }},
            {"ImageSourceException", [&] { throw ImageSourceException(message); }},
            {"RenderException", [&] { throw RenderException(message); }},
            {"AuthException", [&] { throw AuthException(message); }},
            {"TimeoutError", [&] { throw TimeoutError(message); }},
            {"NetworkError", [&] { throw NetworkError(message); }},
            {"ProcessError", [&] { throw ProcessError(message); }},
        };
        for (const auto& [name, raise] : cases) {
            try {
                raise();
                QFAIL("nothing thrown");
            } catch (const ServiceError& error) {
                const QString expected = QString::fromLatin1(name) + QStringLiteral(": ") + message;
                QCOMPARE(error.toString(), expected);
                // what() carries UTF-8, which the "é" in the message checks; message() below stays
                // without the type name.
                QCOMPARE(QString::fromUtf8(error.what()), expected);
                QCOMPARE(error.message(), message);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
