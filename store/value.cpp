#include "store/value.h"

namespace store {

TextFormat TextFormat::russian(int currentYear)
{
    TextFormat format;
    format.decimalSeparator = QLatin1Char(',');
    format.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    format.dateSeparator = QLatin1Char('.');
    // Two-digit years reach fifty years back and forty-nine ahead of the current year.
    format.twoDigitYearWindowStart = currentYear - 50;
    return format;
}

} // namespace store
