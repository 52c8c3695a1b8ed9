#include "platform/errors.h"

#include <QTest>

#include <cerrno>
#include <functional>
#include <stdexcept>

using namespace corvena;

Q_DECLARE_METATYPE(corvena::ErrorCode)

using Raise = std::function<void(const QString&)>;
Q_DECLARE_METATYPE(Raise)

class TestErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachErrorPrintsItsTypeNameAndHasItsCode_data() {
        QTest::addColumn<Raise>("raise");
        QTest::addColumn<ErrorCode>("code");
        const auto row = [](const char* name, Raise raise, ErrorCode code) {
            QTest::newRow(name) << std::move(raise) << code;
        };
        row(
            "ServiceError", [](const QString& m) { throw ServiceError(m); }, ErrorCode::Failed);
        row(
            "OllamaException", [](const QString& m) { throw OllamaException(m); },
            ErrorCode::Failed);
        row(
            "VoiceException", [](const QString& m) { throw VoiceException(m); }, ErrorCode::Failed);
        row(
            "TtsException", [](const QString& m) { throw TtsException(m); }, ErrorCode::Failed);
        row(
            "ImageSourceException", [](const QString& m) { throw ImageSourceException(m); },
            ErrorCode::Failed);
        row(
            "RenderException", [](const QString& m) { throw RenderException(m); },
            ErrorCode::Failed);
        row(
            "AuthException", [](const QString& m) { throw AuthException(m); }, ErrorCode::Failed);
        // The transport's and the tools' failures are what they say, wherever they are met.
        row(
            "TimeoutError", [](const QString& m) { throw TimeoutError(m); }, ErrorCode::Timeout);
        row(
            "NetworkError", [](const QString& m) { throw NetworkError(m); }, ErrorCode::Network);
        row(
            "ProcessError", [](const QString& m) { throw ProcessError(m); }, ErrorCode::ToolFailed);
        row(
            "DecodeError", [](const QString& m) { throw DecodeError(m); }, ErrorCode::InvalidInput);
    }
    void eachErrorPrintsItsTypeNameAndHasItsCode() {
        QFETCH(Raise, raise);
        QFETCH(ErrorCode, code);
        const QString message = QStringLiteral("café failed");
        try {
            raise(message);
            QFAIL("nothing thrown");
        } catch (const ServiceError& error) {
            const QString expected =
                QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(": ") + message;
            QCOMPARE(error.toString(), expected);
            QCOMPARE(QString::fromUtf8(error.what()), expected);
            QCOMPARE(error.message(), message);
            QCOMPARE(describeFailure(error), message);
            QCOMPARE(error.code(), code);
            QCOMPARE(failureCode(error), code);
        }
    }

    void aThrowerThatKnowsBetterGivesItsOwnCode() {
        const RenderException full(QStringLiteral("no room"), ErrorCode::OutOfSpace);
        QCOMPARE(full.code(), ErrorCode::OutOfSpace);
        QCOMPARE(full.toString(), QStringLiteral("RenderException: no room"));
        // An error that is no service's has no code of its own.
        const std::runtime_error other("the video file ended early");
        QCOMPARE(failureCode(other), ErrorCode::Failed);
        QCOMPARE(describeFailure(other), QStringLiteral("the video file ended early"));
    }

    void aFullDiskOrQuotaIsOutOfSpace_data() {
        QTest::addColumn<int>("systemError");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("no space left on the device") << ENOSPC << ErrorCode::OutOfSpace;
        QTest::newRow("the quota is used up") << EDQUOT << ErrorCode::OutOfSpace;
        QTest::newRow("no permission") << EACCES << ErrorCode::StoreUnavailable;
        QTest::newRow("an input/output error") << EIO << ErrorCode::StoreUnavailable;
    }
    void aFullDiskOrQuotaIsOutOfSpace() {
        QFETCH(int, systemError);
        QFETCH(ErrorCode, code);
        QCOMPARE(codeOfSystemError(systemError, ErrorCode::StoreUnavailable), code);
    }
};

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
