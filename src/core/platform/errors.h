#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvena {

// What went wrong, for a caller to decide by: the message says it to a person and may change
// with its wording, the code does not. Grouped by the subsystem that raises it.
enum class ErrorCode {
    Failed,       // nothing more particular is known
    InvalidInput, // what was given cannot be used as it is: fix the input, not the machine
    OutOfSpace,   // the disk or the user's quota is full
    // The job store.
    StoreBusy,        // another process holds the store
    StoreUnavailable, // the store cannot be opened, read, set up or written
    KeyReused,        // an idempotency key sent again with another request
    QueueFull,        // as many jobs are unfinished as the store takes
    NotFound,         // no such job
    // Outside tools.
    ToolFailed, // a tool could not start or failed
    // The transport.
    Timeout, // no answer within the deadline
    Network, // the connection or the answer failed
};

// Base of every error a service raises. what() reads "TypeName: message", which is also how the
// error is shown when it is passed on as text.
class ServiceError : public std::exception {
public:
    explicit ServiceError(QString message, ErrorCode code = ErrorCode::Failed);

    const QString& message() const noexcept { return m_message; }
    ErrorCode code() const noexcept { return m_code; }
    const char* typeName() const noexcept { return m_typeName; }
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    ServiceError(const char* typeName, QString message, ErrorCode code);

private:
    const char* m_typeName;
    QString m_message;
    ErrorCode m_code;
    std::string m_what;
};

// Each named error has the code its kind of failure usually is; a thrower that knows better
// passes its own.
#define CORVENA_DECLARE_ERROR(Name, usualCode)                                                     \
    class Name : public ServiceError {                                                             \
    public:                                                                                        \
        explicit Name(QString message, ErrorCode code = ErrorCode::usualCode)                      \
            : ServiceError(#Name, std::move(message), code) {}                                     \
    }

// The services' own errors.
CORVENA_DECLARE_ERROR(OllamaException, Failed);
CORVENA_DECLARE_ERROR(VoiceException, Failed);
CORVENA_DECLARE_ERROR(TtsException, Failed);
CORVENA_DECLARE_ERROR(ImageSourceException, Failed);
CORVENA_DECLARE_ERROR(RenderException, Failed);
CORVENA_DECLARE_ERROR(AuthException, Failed);

// Failures of the transport and of local tools, passed on by the services that meet them.
CORVENA_DECLARE_ERROR(TimeoutError, Timeout);
CORVENA_DECLARE_ERROR(NetworkError, Network);
CORVENA_DECLARE_ERROR(ProcessError, ToolFailed);

// A JSON value of the wrong kind where a reader is strict.
CORVENA_DECLARE_ERROR(DecodeError, InvalidInput);

#undef CORVENA_DECLARE_ERROR

// The message of a failure as a person is shown it: a service error's own message, else the
// error's text.
QString describeFailure(const std::exception& error);

// The code of a failure: a service error's own, else Failed.
ErrorCode failureCode(const std::exception& error);

// OutOfSpace for the system's errors that mean no room is left to write (a full disk, a full
// quota), else `otherwise`.
ErrorCode codeOfSystemError(int systemError, ErrorCode otherwise);

} // namespace corvena
