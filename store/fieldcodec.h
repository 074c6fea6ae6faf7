#pragma once

#include <QByteArray>
#include <QDate>

// The bytes of one numeric or date field and the values they stand for, as the table file
// holds them. Used by the table file code alone.
namespace store::fieldcodec {

// A blank of a field: a space, or the zero byte some writers pad with.
inline bool isBlankByte(char c)
{
    return c == ' ' || c == '\0';
}

// The numeric text of an N or F field; blank, '*'-filled or malformed text gives no number.
bool parseNumericField(const char* p, int width, double& out);

// A D field's "YYYYMMDD"; anything else gives no date.
bool parseDateField(const char* p, int width, QDate& out);

// "12.50" for 12.5 in N(6,2): rounded half away from zero on the shortest decimal form of the
// number, so 2.675 keeps its written meaning and becomes 2.68. Empty when it does not fit.
QByteArray formatNumeric(double value, int width, int decimals);

} // namespace store::fieldcodec
