/*
 * Gives service errors their text and code, and lets a caller holding any std::exception ask for
 * either. The helpers recognise service errors by their run-time type, so catching the base class
 * loses nothing.
 */
#include "errors.h"

#include <cerrno>

namespace corvena {

ServiceError::ServiceError(QString message, ErrorCode code)
    : ServiceError("ServiceError", std::move(message), code) {}

// m_what must be initialised last, because toString() reads the type name and message; the order
// of declaration in the class decides this. Only the pointer typeName is kept, so it has to
// outlive the error, as a literal does.
ServiceError::ServiceError(const char* typeName, QString message, ErrorCode code)
    : m_typeName(typeName)
    , m_message(std::move(message))
    , m_code(code)
    , m_what(toString().toStdString()) {}

QString ServiceError::toString() const {
    return QString::fromLatin1(m_typeName) + QStringLiteral(": ") + m_message;
}

QString describeFailure(const std::exception& error) {
    if (const auto* service = dynamic_cast<const ServiceError*>(&error))
        return service->message();
    return QString::fromUtf8(error.what());
}

ErrorCode failureCode(const std::exception& error) {
    if (const auto* service = dynamic_cast<const ServiceError*>(&error))
        return service->code();
    return ErrorCode::Failed;
}

ErrorCode codeOfSystemError(int systemError, ErrorCode otherwise) {
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
        return ErrorCode::OutOfSpace;
    default:
        return otherwise;
    }
}

} // namespace corvena
