/*
 * Converts stored values to text, numbers, whole numbers and dates, and compares values of
 * different kinds by the same reading rules. Each try function does the actual conversion and
 * answers nullopt where there is none; its throwing twin calls it first and, on failure, looks at
 * the kind only to word the ConversionError. parseNumber and parseDate serve both the conversions
 * and valuesEqual, so a change in what they accept also changes which values count as equal.
 * Nothing is kept between calls: separators, date order and the two-digit-year window come from
 * the TextFormat passed in.
 */
#include "store/conversions.h"

#include "store/errors.h"
#include "store/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace store {

namespace {

QString quoted(const QString& text)
{
    return QStringLiteral("«%1»").arg(text);
}

// Always throws. The callers' switches rely on [[noreturn]]: their Null case has no break and
// would otherwise run into the next one.
[[noreturn]] void nullHasNo(const char* what)
{
    throw ConversionError(
        QStringLiteral("Нельзя преобразовать пустое значение в %1").arg(QString::fromUtf8(what)));
}

// Reads sign, digits, one decimal point ('.' or the format's separator) and an optional
// exponent; nothing else, so "1 000", "12,5,0" or "abc" are refused.
bool parseNumber(const QString& text, const TextFormat& format, double& result)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // A normalised copy for std::from_chars, which knows only '.' as the decimal point: with a
    // comma as separator, "12,5" is collected as "12.5".
    std::string ascii;
    ascii.reserve(size_t(t.size()));
    qsizetype i = 0;
    if (t.at(0) == QLatin1Char('+') || t.at(0) == QLatin1Char('-')) {
        // A leading '+' is dropped rather than copied, because std::from_chars refuses it.
        if (t.at(0) == QLatin1Char('-'))
            ascii.push_back('-');
        ++i;
    }
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ascii.push_back(char(c.unicode()));
            ++digits;
        } else if (!point && (c == QLatin1Char('.') || c == format.decimalSeparator)) {
            ascii.push_back('.');
            point = true;
        } else {
            // The first character that does not fit ends the mantissa, a second separator
            // included. Unless it starts an exponent, the check that the whole text was used then
            // refuses the text: "12,5,0" stops at the second comma.
            break;
        }
    }
    // Refuses a lone sign or point, and an exponent without a mantissa such as "e5"; ".5" and "5."
    // have a digit and pass.
    if (digits == 0)
        return false;
    if (i < t.size() && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        ascii.push_back('e');
        ++i;
        if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
            ascii.push_back(char(t.at(i++).unicode()));
        int expDigits = 0;
        for (; i < t.size() && t.at(i) >= QLatin1Char('0') && t.at(i) <= QLatin1Char('9'); ++i) {
            ascii.push_back(char(t.at(i).unicode()));
            ++expDigits;
        }
        // "1e" and "1e+" are refused here instead of being read as 1.
        if (expDigits == 0)
            return false;
    }
    if (i != t.size())
        return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // A value outside the range of double, such as "1e999", reports an error and is refused, not
    // turned into infinity. The caller's result is written only after this check.
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(v))
        return false;
    result = v;
    return true;
}

// The order of day, month and year in a QDate-style format such as "dd.MM.yyyy" or "M/d/yy".
std::array<char, 3> dateOrder(const QString& shortDateFormat)
{
    std::array<char, 3> order{};
    int n = 0;
    for (const QChar c : shortDateFormat) {
        const char l = char(c.unicode());
        // Only the first appearance of each letter counts, so the repeats in "dd.MM.yyyy" add
        // nothing and the order is d, M, y; "M/d/yy" gives M, d, y.
        if ((l == 'd' || l == 'M' || l == 'y') && n < 3) {
            bool seen = false;
            for (int k = 0; k < n; ++k)
                seen = seen || order[size_t(k)] == l;
            if (!seen)
                order[size_t(n++)] = l;
        }
    }
    // A format that lacks one of the three letters falls back to day, month, year.
    if (n != 3)
        return {'d', 'M', 'y'};
    return order;
}

bool parseDate(const QString& text, const TextFormat& format, QDate& result)
{
    // The text must split into exactly three parts at the date separator; a missing or additional
    // part refuses it. The result is set only when the whole date is valid.
    const QStringList parts = text.trimmed().split(format.dateSeparator);
    if (parts.size() != 3)
        return false;
    const std::array<char, 3> order = dateOrder(format.shortDateFormat);
    int day = 0, month = 0, year = 0;
    for (size_t k = 0; k < 3; ++k) {
        const QString& part = parts.at(qsizetype(k));
        // At most four digits per part also keeps the sum below at 9999 or less, so it cannot
        // overflow.
        if (part.isEmpty() || part.size() > 4)
            return false;
        int v = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        switch (order[k]) {
        case 'd':
            if (part.size() > 2)
                return false;
            day = v;
            break;
        case 'M':
            if (part.size() > 2)
                return false;
            month = v;
            break;
        default:
            if (part.size() == 2) {
                const int start = format.twoDigitYearWindowStart;
                // Picks the one year in start..start+99 that ends in these two digits. With a
                // start of 1930, 30 gives 1930 and 99 gives 1999, while 25 gives (25 - 30) % 100 =
                // -5, then 95, so 2025. The added 100 is needed because % keeps the minus sign.
                year = start + ((v - start % 100) % 100 + 100) % 100;
            } else if (part.size() == 4) {
                year = v;
            } else {
                return false;
            }
        }
    }
    // Day and month were checked only for length until now; this refuses dates such as 31.02 or a
    // month 13.
    if (year < 1 || !QDate::isValid(year, month, day))
        return false;
    result = QDate(year, month, day);
    return true;
}

// The text "%.15g" gives, without printf's slow exact arithmetic: when the shortest digits that
// read back as v are 15 or fewer, rounding v to 15 digits gives those same digits (a double's
// error is far below half a unit of the 15th digit), so only the layout of "%g" is left to do.
// -1 when v needs more digits; the caller then asks printf.
int shortestGeneral(double v, char* out)
{
    if (std::fabs(v) < std::numeric_limits<double>::min())
        return -1; // subnormal: fewer digits of precision than the reasoning above needs
    char sci[40];
    // Without a precision, to_chars writes the fewest digits that read back as v: 12.5 becomes
    // "1.25e+01".
    const auto [end, ec] = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    if (ec != std::errc())
        return -1;
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int count = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
        // Giving up at the 16th digit also keeps the digits array from overflowing. The sum 0.1 +
        // 0.2 is 0.30000000000000004, 17 digits, so it goes to printf, which rounds it to 0.3.
        if (count > 15)
            return -1;
    }
    int exponent = 0;
    // Steps over 'e' and a '+', which from_chars would refuse; a '-' is left for it to read.
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    // The same limits "%.15g" uses to choose exponent form: below 10^-4, or from 10^15 up.
    if (exponent < -4 || exponent >= 15) {
        // printf's %e layout (exponent sign and two digits at least) is to_chars' own.
        const int n = int(end - sci);
        std::memcpy(out, sci, size_t(n));
        return n;
    }
    int n = 0;
    if (negative)
        out[n++] = '-';
    if (exponent >= 0) {
        // Whole part, padded with zeros where the digits run out: 1200 has digits "12" and
        // exponent 3, giving "1200". For 12.5, digits "125" and exponent 1 give "12", and the rest
        // follows the point.
        for (int i = 0; i <= exponent; ++i)
            out[n++] = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            out[n++] = '.';
            for (int i = exponent + 1; i < count; ++i)
                out[n++] = digits[i];
        }
    } else {
        out[n++] = '0';
        out[n++] = '.';
        // Zeros between the point and the first digit: 0.0012 is 1.2e-03, so two zeros are written
        // before "12".
        for (int i = 0; i < -exponent - 1; ++i)
            out[n++] = '0';
        for (int i = 0; i < count; ++i)
            out[n++] = digits[i];
    }
    return n;
}

} // namespace

// Answers nullopt for Null and for NaN or infinity; every other value has a text.
std::optional<QString> tryToText(const Value& value, const TextFormat& format)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return std::nullopt;
    case Value::Kind::Text: {
        const QString& text = value.textValue();
        return text.left(withoutTrailingBlanks(text).size()); // shared when nothing is cut
    }
    case Value::Kind::Number: {
        const double v = value.numberValue();
        if (!std::isfinite(v))
            return std::nullopt;
        if (v == 0)
            return QStringLiteral("0"); // never "-0"
        // 15 significant digits hide the binary noise of sums such as 0.1 + 0.2.
        std::array<char, 64> buf{};
        int n = shortestGeneral(v, buf.data());
        // The fallback for numbers that need more than 15 digits and for subnormal ones. Both ways
        // leave a count of characters in n, and only those are copied.
        if (n < 0)
            n = std::snprintf(buf.data(), buf.size(), "%.15g", v);
        QString s(n, Qt::Uninitialized);
        QChar* out = s.data();
        // The point is replaced here, after formatting, so the digits are laid out the same way
        // for every separator.
        for (int i = 0; i < n; ++i)
            out[i] = buf[size_t(i)] == '.' ? format.decimalSeparator : QChar(uchar(buf[size_t(i)]));
        return s;
    }
    case Value::Kind::Date:
        return value.dateValue().toString(format.shortDateFormat);
    case Value::Kind::Logical:
        return value.logicalValue() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return std::nullopt;
}

// Past the first check only Null and non-finite numbers remain, which is why two messages are
// enough.
QString toText(const Value& value, const TextFormat& format)
{
    if (std::optional<QString> text = tryToText(value, format))
        return std::move(*text);
    if (value.isNull())
        nullHasNo("текст");
    throw ConversionError(QStringLiteral("Нельзя преобразовать нечисло в текст"));
}

std::optional<double> tryToNumber(const Value& value, const TextFormat& format)
{
    double v = 0;
    switch (value.kind()) {
    case Value::Kind::Number:
        return value.numberValue();
    case Value::Kind::Text:
        if (parseNumber(value.textValue(), format, v))
            return v;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// A Number always converts, so the default case below is reached only by a text that does not read
// as a number.
double toNumber(const Value& value, const TextFormat& format)
{
    if (const std::optional<double> v = tryToNumber(value, format))
        return *v;
    switch (value.kind()) {
    case Value::Kind::Null:
        nullHasNo("число");
    case Value::Kind::Date:
        throw ConversionError(
            QStringLiteral("Нельзя преобразовать дату %1 в число").arg(toText(value, format)));
    case Value::Kind::Logical:
        throw ConversionError(QStringLiteral("Нельзя преобразовать логическое значение в число"));
    default:
        throw ConversionError(QStringLiteral("%1 — неверное число").arg(quoted(value.textValue())));
    }
}

// The format plays no part: a text must be plain digits with an optional sign, without a decimal
// point or exponent, so the text "12.0" is refused although the number 12.0 converts.
std::optional<qint64> tryToWholeNumber(const Value& value, const TextFormat&)
{
    switch (value.kind()) {
    case Value::Kind::Number: {
        // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
        const double r = std::nearbyint(value.numberValue()); // halves to even
        // The bound lies a little below 2^63, about 9.223e18, so the cast to qint64 cannot
        // overflow; NaN and infinity are refused here too.
        if (!std::isfinite(r) || std::fabs(r) >= 9.2e18)
            return std::nullopt;
        return qint64(r);
    }
    case Value::Kind::Text: {
        const QString t = value.textValue().trimmed();
        // Characters outside Latin-1 become '?', which from_chars does not take as a digit, so
        // such a text is refused.
        const QByteArray ascii = t.toLatin1();
        const char* first = ascii.constData();
        const char* last = first + ascii.size();
        // Skips one '+', which from_chars would not accept: "+5" reads as 5. "+-5" keeps its plus
        // and is refused, instead of passing as -5.
        if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
            ++first;
        qint64 v = 0;
        const auto [end, ec] = std::from_chars(first, last, v);
        if (t.isEmpty() || ec != std::errc() || end != last)
            return std::nullopt;
        return v;
    }
    default:
        return std::nullopt;
    }
}

qint64 toWholeNumber(const Value& value, const TextFormat& format)
{
    if (const std::optional<qint64> v = tryToWholeNumber(value, format))
        return *v;
    switch (value.kind()) {
    case Value::Kind::Null:
        nullHasNo("целое число");
    case Value::Kind::Number:
        // Reached by numbers beyond the qint64 bound. For NaN or infinity, toText raises its own
        // ConversionError while this message is being built.
        throw ConversionError(
            QStringLiteral("Число %1 слишком велико для целого числа").arg(toText(value, format)));
    case Value::Kind::Date:
        throw ConversionError(QStringLiteral("Нельзя преобразовать дату %1 в целое число")
                                  .arg(toText(value, format)));
    case Value::Kind::Logical:
        throw ConversionError(
            QStringLiteral("Нельзя преобразовать логическое значение в целое число"));
    default:
        throw ConversionError(QStringLiteral("%1 — не целое число").arg(quoted(value.textValue())));
    }
}

// Only a date or a text can give a date; a number is never taken as a day count.
std::optional<QDate> tryToDate(const Value& value, const TextFormat& format)
{
    QDate d;
    switch (value.kind()) {
    case Value::Kind::Date:
        return value.dateValue();
    case Value::Kind::Text:
        if (parseDate(value.textValue(), format, d))
            return d;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

QDate toDate(const Value& value, const TextFormat& format)
{
    if (const std::optional<QDate> d = tryToDate(value, format))
        return *d;
    switch (value.kind()) {
    case Value::Kind::Null:
        nullHasNo("дату");
    case Value::Kind::Number:
        throw ConversionError(
            QStringLiteral("Нельзя преобразовать число %1 в дату").arg(toText(value, format)));
    case Value::Kind::Logical:
        throw ConversionError(QStringLiteral("Нельзя преобразовать логическое значение в дату"));
    default:
        throw ConversionError(QStringLiteral("%1 — неверная дата").arg(quoted(value.textValue())));
    }
}

bool valuesEqual(const Value& a, const Value& b, const TextFormat& format)
{
    using K = Value::Kind;
    // Null is settled first, so the readings below work on two real values: Null never equals an
    // empty text or a zero.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
        case K::Text:
            return withoutTrailingBlanks(a.textValue()) == withoutTrailingBlanks(b.textValue());
        case K::Number:
            return a.numberValue() == b.numberValue();
        case K::Date:
            return a.dateValue() == b.dateValue();
        case K::Logical:
            return a.logicalValue() == b.logicalValue();
        case K::Null:
            return true;
        }
    }
    // Puts the text on one side whichever argument it came in, so the order of a and b does not
    // matter. When neither is a text, the next check answers false.
    const Value& text = a.kind() == K::Text ? a : b;
    const Value& other = a.kind() == K::Text ? b : a;
    if (text.kind() != K::Text)
        return false; // a number, a date and a logical never equal one another
    switch (other.kind()) {
    case K::Number: {
        double v = 0;
        // The text is read, not the number written out, so spelling does not matter: "12.50"
        // equals 12.5. The comparison is exact, with no tolerance.
        return parseNumber(text.textValue(), format, v) && v == other.numberValue();
    }
    case K::Date: {
        QDate d;
        return parseDate(text.textValue(), format, d) && d == other.dateValue();
    }
    case K::Logical:
        // Compared as written: only "True" or "False" in that case matches. Trailing blanks are
        // ignored but leading ones count, unlike numbers and dates, whose text is trimmed at both
        // ends.
        return withoutTrailingBlanks(text.textValue()) == toText(other, format);
    default:
        return false;
    }
}

} // namespace store
