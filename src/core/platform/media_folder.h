#pragma once

#include "platform_profile.h"

#include <QProcessEnvironment>
#include <QString>

namespace corvena {

// The media work folder, where narration and render files are written. On Linux it is private
// to the user (mode 0700) so that another user of the machine cannot plant or read files there.
// Created with any missing parents each time it is asked for; throws ServiceError when the
// folder cannot be made or is not safe to use (a link, another user's folder).
QString ensureMediaFolder(
    const PlatformProfile& profile,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace corvena
