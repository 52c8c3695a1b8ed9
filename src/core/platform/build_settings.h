#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace corvena {

// Addresses fixed when the product is built; the environment overrides them at run time for
// self-hosting and tests.
struct BuildSettings {
    QString accountUrl; // account server base URL
    QString updateUrl;  // update host: version manifest and appcast feed

    // The build's values with CORVENA_ACCOUNT_URL and CORVENA_UPDATE_URL applied.
    static BuildSettings fromEnvironment(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

// A service address from the environment variable, else the given default; no trailing slash,
// since callers append paths.
QString serviceBaseUrl(const QProcessEnvironment& environment, const char* variable,
                       const char* fallback);

} // namespace corvena
