#include "derive_name.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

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
    // At the last whole character as the reader sees it: never between the halves of a surrogate
    // pair, nor inside a flag, an emoji sequence or a letter with its accents.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    graphemes.setPosition(48);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    qsizetype cut = graphemes.position();
    if (cut <= 0) // one cluster longer than the name may be: cut it, though not inside a pair
        cut = name.at(47).isHighSurrogate() ? 47 : 48;
    return name.left(cut) + QStringLiteral("…");
}

} // namespace corvena
