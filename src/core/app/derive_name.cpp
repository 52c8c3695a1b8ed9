#include "derive_name.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvena {

QString deriveName(const std::optional<QString>& brief) {
    const QString trimmed = brief ? brief->trimmed() : QString();
    if (trimmed.isEmpty())
        return QStringLiteral("Untitled video");
    // Unicode white space (a no-break or an ideographic space too), not only ASCII's.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QString name = trimmed.split(whiteSpace).mid(0, 6).join(QLatin1Char(' '));
    if (name.size() <= 48)
        return name;
    // Never between the halves of a surrogate pair, which would leave a lone half.
    const qsizetype cut = name.at(47).isHighSurrogate() ? 47 : 48;
    return name.left(cut) + QStringLiteral("…");
}

} // namespace corvena
