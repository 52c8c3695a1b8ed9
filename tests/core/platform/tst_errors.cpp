/*
 * Checks what a caught service error tells its catcher: its printed form, its plain message and
 * its code. A table of throwers drives the first test: a row throws one type through a stored
 * function and the test catches it as ServiceError, so the derived type's name and code must
 * survive a catch by the base class. The later tests cover a code given at construction, an
 * exception from outside the family, and the mapping of system error numbers to codes.
 */
#include "platform/errors.h"

#include <QTest>

#include <cerrno>
#include <functional>
#include <stdexcept>

using namespace corvena;

// QTest hands table cells over as QVariant, which needs a declared metatype; the same holds for
// Raise below.
Q_DECLARE_METATYPE(corvena::ErrorCode)

using Raise = std::function<void(const QString&)>;
Q_DECLARE_METATYPE(Raise)

template <class Error> Raise raiser() {
    // The concrete type is hidden inside the function, so rows of different error types fit one
    // column. Nothing is thrown until the test calls it.
    return [](const QString& message) { throw Error(message); };
}

class TestErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachErrorPrintsItsTypeNameAndHasItsCode_data() {
        QTest::addColumn<Raise>("raise");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("ServiceError") << raiser<ServiceError>() << ErrorCode::Failed;
        QTest::newRow("OllamaException") << raiser<OllamaException>() << ErrorCode::Failed;
        QTest::newRow("VoiceException") << raiser<VoiceException>() << ErrorCode::Failed;
        QTest::newRow("TtsException") << raiser<TtsException>() << ErrorCode::Failed;
        QTest::newRow("ImageSourceException")
            << raiser<ImageSourceException>() << ErrorCode::Failed;
        QTest::newRow("RenderException") << raiser<RenderException>() << ErrorCode::Failed;
        QTest::newRow("AuthException") << raiser<AuthException>() << ErrorCode::Failed;
        // The transport's and the tools' failures are what they say, wherever they are met.
        QTest::newRow("TimeoutError") << raiser<TimeoutError>() << ErrorCode::Timeout;
        QTest::newRow("NetworkError") << raiser<NetworkError>() << ErrorCode::Network;
        QTest::newRow("ProcessError") << raiser<ProcessError>() << ErrorCode::ToolFailed;
        QTest::newRow("DecodeError") << raiser<DecodeError>() << ErrorCode::InvalidInput;
    }
    void eachErrorPrintsItsTypeNameAndHasItsCode() {
        QFETCH(Raise, raise);
        QFETCH(ErrorCode, code);
        // The é takes two bytes in UTF-8 and one in Latin-1, so the what() check below would catch
        // a wrong encoding.
        const QString message = QStringLiteral("café failed");
        try {
            raise(message);
            QFAIL("nothing thrown");
        } catch (const ServiceError& error) {
            // The row's name doubles as the type name, so a row must be spelled exactly as its
            // class: the TimeoutError row expects "TimeoutError: café failed".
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
        // StoreUnavailable is the caller's fallback: EACCES comes back as the fallback, while
        // ENOSPC overrides it with OutOfSpace.
        QCOMPARE(codeOfSystemError(systemError, ErrorCode::StoreUnavailable), code);
    }
};

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
