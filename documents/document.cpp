/*
 * Does exact decimal arithmetic for table documents: cell text becomes an integer count of units
 * plus a number of decimals, so 12.34 is 1234 with 2, and sums never pass through floating point.
 * Text enters through readDecimal and leaves through writeDecimal or writeMoney, both of which
 * rely on roundTo. computeTotals collects column sums at the finest precision met, and totalTexts
 * must then be given those totals with the same document.
 */
#include "documents/document.h"

#include "store/conversions.h"
#include "store/errors.h"

#include <cmath>
#include <limits>

namespace documents {

namespace {

// Gives 1 for zero or a negative n; 18 is the largest n whose result fits a qint64.
qint64 powerOfTen(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

double Decimal::value() const
{
    return static_cast<double>(units) / static_cast<double>(powerOfTen(decimals));
}

// Accepts an optional sign, ASCII digits and at most one separator, so ".5" and "5." are numbers;
// empty text, a lone sign or inner spaces give nullopt.
std::optional<Decimal> readDecimal(QStringView text, QChar decimalSeparator)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) {
        negative = text[0] == QLatin1Char('-');
        ++i;
    }
    Decimal number;
    bool digits = false;
    bool afterSeparator = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) {
            // Eighteen digits fit a 64-bit integer with room to add a million of them.
            if (number.units > std::numeric_limits<qint64>::max() / 1000)
                return std::nullopt;
            number.units = number.units * 10 + (c.unicode() - '0');
            digits = true;
            // Trailing zeros count as decimals: "1.50" becomes 150 units with 2 decimals.
            if (afterSeparator)
                ++number.decimals;
        } else if (!afterSeparator && (c == decimalSeparator || c == QLatin1Char('.'))) {
            afterSeparator = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits || number.decimals > 9)
        return std::nullopt;
    if (negative)
        number.units = -number.units;
    return number;
}

Decimal roundTo(const Decimal& number, int decimals)
{
    qint64 units = number.units;
    if (decimals > number.decimals) {
        units *= powerOfTen(decimals - number.decimals);
    } else if (decimals < number.decimals) {
        const qint64 p = powerOfTen(number.decimals - decimals);
        // Halves away from zero, as money is rounded on paper.
        units = units >= 0 ? (units + p / 2) / p : -((-units + p / 2) / p);
    }
    return {units, decimals};
}

QString writeDecimal(const Decimal& number, int decimals, QChar decimalSeparator)
{
    const qint64 units = roundTo(number, decimals).units;
    // The sign is taken after rounding, so -0.004 written with 2 decimals is "0.00", without a
    // minus.
    const bool negative = units < 0;
    QString digits = QString::number(negative ? -units : units);
    if (decimals > 0) {
        // Zeros are added until one digit stands before the separator: 5 units with 2 decimals go
        // from "5" to "005" to "0.05".
        if (digits.size() <= decimals)
            digits.prepend(QString(decimals - digits.size() + 1, QLatin1Char('0')));
        digits.insert(digits.size() - decimals, decimalSeparator);
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

QString writeMoney(const Decimal& amount, QChar decimalSeparator)
{
    QString text = writeDecimal(amount, 2, decimalSeparator);
    const qsizetype firstDigit = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Starts three digits left of the separator and its two decimals, moving leftward so that
    // insertions don't shift later positions. Stopping at firstDigit keeps a group separator from
    // directly following the minus, as in "-123.45".
    for (qsizetype at = text.size() - 3 - 3; at > firstDigit; at -= 3)
        text.insert(at, moneyGroupSeparator);
    return text;
}

QString printedCell(const Document& document, qsizetype row, int column)
{
    QString text = document.cell(row, column);
    if (document.columns[size_t(column)].money) {
        if (const std::optional<Decimal> amount =
                readDecimal(text, document.format.decimalSeparator))
            return writeMoney(*amount, document.format.decimalSeparator);
    }
    // A money cell that does not read as a number is printed as it stands.
    return text;
}

std::optional<QDate> readDate(const QString& text, const store::TextFormat& format)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    try {
        const QDate date = store::toDate(store::Value::text(text), format);
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    } catch (const store::ConversionError&) {
        return std::nullopt;
    }
}

Totals computeTotals(const Document& document)
{
    Totals totals;
    totals.rows = document.rowCount;
    const int columns = int(document.columns.size());
    totals.sums.assign(size_t(columns), std::nullopt);
    totals.decimals.assign(size_t(columns), 0);
    const QChar separator = document.format.decimalSeparator;
    std::vector<int> numberColumns;
    for (int c = 0; c < columns; ++c) {
        if (document.columns[size_t(c)].kind == Kind::Number)
            numberColumns.push_back(c);
        if (document.columns[size_t(c)].summed)
            totals.sums[size_t(c)] = Decimal{};
    }
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        for (const int c : numberColumns) {
            const std::optional<Decimal> number = readDecimal(document.cell(r, c), separator);
            if (!number)
                continue;
            int& most = totals.decimals[size_t(c)];
            std::optional<Decimal>& sum = totals.sums[size_t(c)];
            // A finer number rescales the running sum first: 1.5 is held as 15, then 2.25 makes it
            // 150, and adding 225 gives 375, or 3.75.
            if (number->decimals > most) {
                if (sum)
                    sum->units *= powerOfTen(number->decimals - most);
                most = number->decimals;
            }
            if (sum) {
                sum->units += number->units * powerOfTen(most - number->decimals);
                sum->decimals = most;
            }
        }
    }
    return totals;
}

QStringList totalTexts(const Document& document, const Totals& totals)
{
    QStringList texts;
    for (size_t c = 0; c < document.columns.size(); ++c) {
        const std::optional<Decimal>& sum = totals.sums[c];
        const QChar separator = document.format.decimalSeparator;
        // Columns without a sum get an empty text, so that positions in the list match the
        // columns.
        if (!sum)
            texts.append(QString());
        else if (document.columns[c].money)
            texts.append(writeMoney(*sum, separator));
        else
            texts.append(writeDecimal(*sum, totals.decimals[c], separator));
    }
    return texts;
}

Decimal multiply(const Decimal& a, const Decimal& b)
{
    // The product is exact, not rounded: 1.5 by 2.25 is 15 * 225 = 3375 with 3 decimals, or 3.375.
    return {a.units * b.units, a.decimals + b.decimals};
}

} // namespace documents
