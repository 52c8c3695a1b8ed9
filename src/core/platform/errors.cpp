/*
 * Builds the text of service errors once, at construction, and picks the wording of a failure that
 * a person is shown.
 */
#include "errors.h"

namespace corvena {

ServiceError::ServiceError(QString message)
    : ServiceError("ServiceError", std::move(message)) {}

// m_what is initialised last because toString() reads the two members before it.
ServiceError::ServiceError(const char* typeName, QString message)
    : m_typeName(typeName)
    , m_message(std::move(message))
    , m_what(toString().toStdString()) {}

QString ServiceError::toString() const {
    return QString::fromLatin1(m_typeName) + QStringLiteral(": ") + m_message;
}

QString describeFailure(const std::exception& error) {
    if (const auto* service = dynamic_cast<const ServiceError*>(&error))
        return service->message();
    return QString::fromUtf8(error.what());
}

} // namespace corvena
