#include "derive_name.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvena {

QString deriveName(const std::optional<QString>& brief) {
    const QString trimmed = brief ? brief->trimmed() : QString();
    if (trimmed.isEmpty())
        return QStringLiteral("Untitled video");
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QString name = trimmed.split(whiteSpace).mid(0, 6).join(QLatin1Char(' '));
    if (name.size() <= 48)
        return name;
    return name.left(48) + QStringLiteral("…");
}

} // namespace corvena
