#include "number_text.h"

#include <QList>

#include <cmath>

namespace corvena {

namespace {

struct Unit {
    double size;
    const char* name;
};

// English and German have their own short words; other languages read SI's prefixes.
QList<Unit> unitsFor(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::English:
        return {{1e6, "M"}, {1e9, "B"}, {1e12, "T"}};
    case QLocale::German:
        return {{1e6, "Mio."}, {1e9, "Mrd."}, {1e12, "Bio."}};
    default:
        return {{1e6, "M"}, {1e9, "G"}, {1e12, "T"}, {1e15, "P"}};
    }
}

// At most three significant digits, trailing zeros dropped, grouped in thousands.
QString significant(double value, const QLocale& locale) {
    const double size = std::abs(value);
    const int digits = size >= 1 ? int(std::floor(std::log10(size))) + 1 : 1;
    const int decimals = std::max(0, 3 - digits);
    QString text = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        const QString point = locale.decimalPoint();
        while (text.endsWith(locale.zeroDigit()))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace

QString compactNumber(double value) {
    // The bound keeps the cast to qint64 in range; the cast also turns -0.0 into 0.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString readableNumber(double value, const QLocale& locale) {
    if (!std::isfinite(value))
        return locale.toString(value);
    const double size = std::abs(value);
    if (size < 1e6 - 0.5) {
        // Three decimals at most; under one, three significant digits (0.00123).
        int decimals = 3;
        if (size > 0 && size < 1)
            decimals = std::max(3, 2 - int(std::floor(std::log10(size))));
        const double rounded =
            std::round(value * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
        QString text = locale.toString(rounded, 'f', decimals);
        const QString point = locale.decimalPoint();
        while (text.contains(point) && text.endsWith(locale.zeroDigit()))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
        return text;
    }
    const QList<Unit> units = unitsFor(locale);
    Unit unit = units.first();
    for (const Unit& candidate : units) {
        // 999,950 rounds to "1 M", not "1,000 K"; likewise at every step.
        if (size >= candidate.size * (1 - 5e-4))
            unit = candidate;
    }
    const double scaled = value / unit.size;
    // Past the largest word the count of it grows ("3,500 T"), still without an exponent.
    const QString number = std::abs(scaled) >= 1000 ? locale.toString(std::round(scaled), 'f', 0)
                                                    : significant(scaled, locale);
    return number + QLatin1Char(' ') + QString::fromUtf8(unit.name);
}

QLocale numberLocale(const QString& language) {
    if (language.isEmpty())
        return QLocale(QLocale::English, QLocale::UnitedStates);
    const QLocale locale(language);
    // An unknown code gives the C locale, which groups nothing.
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : locale;
}

} // namespace corvena
