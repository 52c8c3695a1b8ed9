#pragma once

#include <QLocale>
#include <QString>

namespace corvena {

// A number as a chart shows it: without decimals when whole (37), else in its shortest decimal
// form that reads back as the same number (12.5). The chart editor's field, which must give the
// value back exactly.
QString compactNumber(double value);

// A number as a viewer reads it on a chart or a stat card, in the locale's digits and
// separators: thousands grouped, at most three decimals (three significant digits under one),
// and past a million a short form with three significant digits ("1.2 M", "3.5 T"; German
// "1,2 Mio."), never an exponent.
QString readableNumber(double value, const QLocale& locale);

// The locale of a scene's language code ("de"); English when the language is not told.
QLocale numberLocale(const QString& language);

} // namespace corvena
