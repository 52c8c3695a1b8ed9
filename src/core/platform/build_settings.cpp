#include "build_settings.h"

#include "build_config.h"

namespace corvena {

namespace {

QString setting(const QProcessEnvironment& environment, const char* name, const char* built) {
    const QString value = environment.value(QString::fromLatin1(name)).trimmed();
    QString chosen = value.isEmpty() ? QString::fromUtf8(built) : value;
    // Callers append paths such as "/version.json".
    while (chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    return chosen;
}

} // namespace

BuildSettings BuildSettings::fromEnvironment(const QProcessEnvironment& environment) {
    return BuildSettings{
        setting(environment, "CORVENA_ACCOUNT_URL", CORVENA_BUILD_ACCOUNT_URL),
        setting(environment, "CORVENA_UPDATE_URL", CORVENA_BUILD_UPDATE_URL),
    };
}

} // namespace corvena
