#pragma once

#include "store/value.h"

#include <QtGlobal>

#include <optional>

namespace store {

// To text: a text without its trailing blanks; a number in shortest general form with the
// decimal separator and no group separators; a date in the short date format; a logical as
// "True"/"False". Null has no text: ConversionError.
QString toText(const Value& value, const TextFormat& format);

// A text read as a number (blanks around it ignored, the format's decimal separator; a '.' is
// taken too), a number as itself. Anything else, Null included: ConversionError.
double toNumber(const Value& value, const TextFormat& format);

// A whole number: a number rounded to the nearest (halves to even); a text must spell a whole
// number (blanks around it ignored). Anything else: ConversionError.
qint64 toWholeNumber(const Value& value, const TextFormat& format);

// A text read as a date in the short date format with one- or two-digit day and month and a
// two- or four-digit year; a date as itself. Anything else: ConversionError.
QDate toDate(const Value& value, const TextFormat& format);

// The same conversions without the error: none where the one above raises ConversionError.
std::optional<QString> tryToText(const Value& value, const TextFormat& format);
std::optional<double> tryToNumber(const Value& value, const TextFormat& format);
std::optional<qint64> tryToWholeNumber(const Value& value, const TextFormat& format);
std::optional<QDate> tryToDate(const Value& value, const TextFormat& format);

// The engine's value equality: Null equals only Null; a text against a date is read as a date,
// against a number as a number (a text that does not read so is unequal); two texts compare
// exactly and case-sensitively with trailing blanks not counted; numbers and dates by value.
bool valuesEqual(const Value& a, const Value& b, const TextFormat& format);

} // namespace store
