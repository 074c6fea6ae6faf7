#pragma once

#include "store/value.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace documents {

// What a column holds, for printing (alignment), for spreadsheets (a number or a date cell
// instead of a text) and for totals.
enum class Kind
{
    Text,
    Number,
    Date
};

struct Column
{
    QString heading;
    Kind kind = Kind::Text;
    bool summed = false; // the column's total is printed under it
    // Roubles and kopecks: printed as money is (see writeMoney), kept in spreadsheets as numbers
    // with two decimals and grouped thousands.
    bool money = false;
};

// A line of totals under the table: what it sums and the figure, as text.
struct TotalLine
{
    QString label;
    QString value;
};

// A list as it goes to paper or to a file: what is listed, the columns and the rows, and what
// is said after the table. The rows are not copied: cell(row, column) reads them from where
// they are kept (a window's grid) while the document is written, so a long list costs no
// second copy. Number and date cells are texts in the program's text format.
struct Document
{
    QString title;
    QStringList headerLines; // under the title: who, which range, the date printed
    std::vector<Column> columns;
    qsizetype rowCount = 0;
    std::function<QString(qsizetype row, int column)> cell;
    std::vector<TotalLine> extraTotals; // after the column totals and the row count
    QStringList closingLines;           // after the totals: a sum in words, signatures
    store::TextFormat format;
    QString fileStem; // the suggested file name, without extension
};

// A number as the program writes it (its decimal separator, or a '.'), blanks around it
// ignored: its value in units of 10^-decimals. None when the text is no plain decimal number.
struct Decimal
{
    qint64 units = 0;
    int decimals = 0;
    double value() const;
};
std::optional<Decimal> readDecimal(QStringView text, QChar decimalSeparator);
// A decimal written with the given separator and exactly `decimals` digits after it.
QString writeDecimal(const Decimal& number, int decimals, QChar decimalSeparator);

// Money as every document prints it: two decimals, the thousands kept apart by a narrow
// no-break space ("3 091 680,00"), so that a sum reads at a glance and never breaks between
// lines where a closing line wraps.
inline constexpr QChar moneyGroupSeparator = QChar(0x202F);
QString writeMoney(const Decimal& amount, QChar decimalSeparator);

// A cell as it goes to paper: a money column's number written as money, any other text as it
// is.
QString printedCell(const Document& document, qsizetype row, int column);

// A date cell read in the document's short date format.
std::optional<QDate> readDate(const QString& text, const store::TextFormat& format);

// The totals of a document: the row count and, for each summed column, the exact sum of the
// cells that read as numbers, with as many decimals as the column's cells have at most.
struct Totals
{
    qsizetype rows = 0;
    std::vector<std::optional<Decimal>> sums; // per column; none for a column not summed
    std::vector<int> decimals;                // per number column: the most decimals of a cell
};
Totals computeTotals(const Document& document);

// The totals as the printed forms say them: the figure of each summed column (with the
// document's decimal separator, a money column's as money), empty for the others.
QStringList totalTexts(const Document& document, const Totals& totals);

// The decimal with exactly `decimals` digits after the point, halves rounded away from zero.
Decimal roundTo(const Decimal& number, int decimals);
// The product of two decimals, exactly (the money of a price and a quantity).
Decimal multiply(const Decimal& a, const Decimal& b);

} // namespace documents
