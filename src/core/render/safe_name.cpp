/*
 * Turns a project name into a video file name: "My Film 2" becomes "my-film-2.mp4".
 */
#include "safe_name.h"

#include <QRegularExpression>

namespace corvena {

QString safeName(const QString& projectName) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    return projectName.toLower().replace(others, QStringLiteral("-")) + QStringLiteral(".mp4");
}

} // namespace corvena
