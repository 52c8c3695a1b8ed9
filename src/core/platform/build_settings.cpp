/*
 * Chooses each service address from the environment, or else from the value built in.
 */
#include "build_settings.h"

#include "build_config.h"

namespace corvena {

QString serviceBaseUrl(const QProcessEnvironment& environment, const char* variable,
                       const char* fallback) {
    // Trimmed, so a variable of only spaces counts as unset and the fallback applies.
    const QString value = environment.value(QString::fromLatin1(variable)).trimmed();
    QString chosen = value.isEmpty() ? QString::fromUtf8(fallback) : value;
    // A loop, as there may be several slashes: "host//" becomes "host".
    while (chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    return chosen;
}

BuildSettings BuildSettings::fromEnvironment(const QProcessEnvironment& environment) {
    return BuildSettings{
        serviceBaseUrl(environment, "CORVENA_ACCOUNT_URL", CORVENA_BUILD_ACCOUNT_URL),
        serviceBaseUrl(environment, "CORVENA_UPDATE_URL", CORVENA_BUILD_UPDATE_URL),
    };
}

} // namespace corvena
