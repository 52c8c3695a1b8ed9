#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvena {

// Base of every error a service raises. what() reads "TypeName: message", which is also how the
// error is shown when it is passed on as text.
class ServiceError : public std::exception {
public:
    explicit ServiceError(QString message);

    const QString& message() const noexcept { return m_message; }
    const char* typeName() const noexcept { return m_typeName; }
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    ServiceError(const char* typeName, QString message);

private:
    const char* m_typeName;
    QString m_message;
    std::string m_what;
};

#define CORVENA_DECLARE_ERROR(Name)                                                                \
    class Name : public ServiceError {                                                             \
    public:                                                                                        \
        explicit Name(QString message)                                                             \
            : ServiceError(#Name, std::move(message)) {}                                           \
    }

// The services' own errors.
CORVENA_DECLARE_ERROR(OllamaException);
CORVENA_DECLARE_ERROR(VoiceException);
CORVENA_DECLARE_ERROR(TtsException);
CORVENA_DECLARE_ERROR(ImageSourceException);
CORVENA_DECLARE_ERROR(RenderException);
CORVENA_DECLARE_ERROR(AuthException);

// Failures of the transport and of local tools, passed on by the services that meet them.
CORVENA_DECLARE_ERROR(TimeoutError);
CORVENA_DECLARE_ERROR(NetworkError);
CORVENA_DECLARE_ERROR(ProcessError);

// A JSON value of the wrong kind where a reader is strict.
CORVENA_DECLARE_ERROR(DecodeError);

#undef CORVENA_DECLARE_ERROR

// The message of a failure as a person is shown it: a service error's own message, else the
// error's text.
QString describeFailure(const std::exception& error);

} // namespace corvena
