#include "receipts/worksheet.h"

#include "platform/session.h"
#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace receipts {

using store::Value;

namespace {

const QString receiptScanStatement = QStringLiteral("Select * from ") + store::tables::receiptRef;

QString withoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

// A value as a hash key that is equal exactly when the engine calls two values of the same kind
// equal: texts without trailing blanks, numbers and dates by value. The kind keeps kinds apart;
// where a text meets a number the callers below bring both to the number's key.
struct ValueKey
{
    Value::Kind kind = Value::Kind::Null;
    quint64 bits = 0; // a number's bit pattern (no negative zero, one pattern for NaN), a day
    QString text;

    friend bool operator==(const ValueKey&, const ValueKey&) = default;
};

size_t qHash(const ValueKey& key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.kind), key.bits, key.text);
}

ValueKey numberKey(double number)
{
    if (number == 0.0)
        number = 0.0;
    if (std::isnan(number))
        number = std::numeric_limits<double>::quiet_NaN();
    return {Value::Kind::Number, std::bit_cast<quint64>(number), {}};
}

ValueKey sameKindKey(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return {};
    case Value::Kind::Text:
        return {Value::Kind::Text, 0, withoutTrailingBlanks(value.textValue())};
    case Value::Kind::Number:
        return numberKey(value.numberValue());
    case Value::Kind::Date:
        return {Value::Kind::Date, quint64(value.dateValue().toJulianDay()), {}};
    case Value::Kind::Logical:
        return {Value::Kind::Logical, value.logicalValue() ? 1u : 0u, {}};
    }
    return {};
}

// The number a text reads as, the way the engine reads it when it compares the text with a
// number; none when it does not read as one (then the two are simply unequal).
std::optional<double> readsAsNumber(const QString& text, const store::TextFormat& format)
{
    try {
        return store::toNumber(Value::text(text), format);
    } catch (const store::ConversionError&) {
        return std::nullopt;
    }
}

// The running accepted sum of one group of receipts, rounded to a whole number after each
// addition. A quantity that does not convert is kept and raised only when a grid row asks for
// this sum, which is when the record-by-record reading would have met it.
class AcceptedSum
{
public:
    void add(const Value& quantity, const store::TextFormat& format)
    {
        if (m_error)
            return;
        try {
            const double sum = static_cast<double>(m_total) + store::toNumber(quantity, format);
            m_total = store::toWholeNumber(Value::number(sum), format);
        } catch (const store::Error&) {
            m_error = std::current_exception();
        }
    }
    qint64 total() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return m_total;
    }

private:
    qint64 m_total = 0;
    std::exception_ptr m_error;
};

using GroupKey = std::pair<ValueKey, ValueKey>; // product name key, waybill number key

// The accepted sums of every product and of every product on every waybill number, built in
// one pass over the receipt scan, so that a grid row costs a look-up instead of a reading of
// the whole receipt table.
//
// The receipt table keeps the waybill number as text and the waybill table as a number; the
// engine compares a text with a number as numbers. A text receipt number that reads as a
// number is therefore also filed under that number. A field holds one kind of value, so for a
// given pair of tables only one of the two groups that a look-up adds up has receipts in it.
class ReceiptSums
{
public:
    void add(const Value& name, const Value& waybill, const Value& quantity,
             const store::TextFormat& format)
    {
        const ValueKey nameKey = sameKindKey(name);
        m_byName[nameKey].add(quantity, format);
        m_byWaybill[{nameKey, sameKindKey(waybill)}].add(quantity, format);
        if (waybill.kind() == Value::Kind::Text) {
            if (const auto number = readsAsNumber(waybill.textValue(), format))
                m_textAsNumber[{nameKey, numberKey(*number)}].add(quantity, format);
        }
    }

    // The receipts of the product, whatever their waybill number.
    qint64 ofProduct(const Value& name) const { return totalOf(m_byName, sameKindKey(name)); }

    // The receipts of the product on the waybill number.
    qint64 ofProductAndWaybill(const Value& name, const Value& waybill,
                               const store::TextFormat& format) const
    {
        GroupKey key{sameKindKey(name), sameKindKey(waybill)};
        qint64 total = totalOf(m_byWaybill, key);
        if (waybill.kind() == Value::Kind::Number) {
            total += totalOf(m_textAsNumber, key);
        } else if (waybill.kind() == Value::Kind::Text) {
            if (const auto number = readsAsNumber(waybill.textValue(), format)) {
                key.second = numberKey(*number);
                total += totalOf(m_byWaybill, key);
            }
        }
        return total;
    }

private:
    template <typename Key>
    static qint64 totalOf(const QHash<Key, AcceptedSum>& sums, const Key& key)
    {
        const auto it = sums.constFind(key);
        return it == sums.constEnd() ? 0 : it->total();
    }

    QHash<ValueKey, AcceptedSum> m_byName;
    QHash<GroupKey, AcceptedSum> m_byWaybill;    // waybill numbers of the same kind
    QHash<GroupKey, AcceptedSum> m_textAsNumber; // text waybill numbers read as numbers
};

// The receipt scan: Query2 over the whole receipt table, read once into the sums and left open
// on its first record. Without a receipt table there is nothing accepted yet.
ReceiptSums scanReceipts(store::TQuery& query2, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    ReceiptSums sums;
    query2.Close();
    query2.SQL.Clear();
    query2.SQL.Add(receiptScanStatement);
    if (!receiptTableExists(session.programFolder))
        return sums;
    query2.Open();
    const QString name = QStringLiteral("NCHTO");
    const QString waybill = QStringLiteral("NAKL");
    const QString quantity = QStringLiteral("NKOL");
    for (query2.First(); !query2.Eof(); query2.Next())
        sums.add(query2.FieldByName(name), query2.FieldByName(waybill),
                 query2.FieldByName(quantity), format);
    query2.First();
    return sums;
}

// The field's text as DataSet::FieldText gives it, from the value read already; a value that
// does not turn into text is read again through FieldText for its message.
QString fieldText(const store::DataSet& set, const QString& field, const Value& value,
                  const store::TextFormat& format)
{
    try {
        return store::toText(value, format);
    } catch (const store::ConversionError&) {
        return set.FieldText(field);
    }
}

// Grid rows 1..count written one cell at a time and put into the grid at once. A cell not
// written keeps what the grid showed in it. An error that stops the rows midway still puts in
// the rows written so far, the cells of the row it stopped in included; the rows after it keep
// their texts.
class GridRows
{
public:
    GridRows(platform::TextGrid& grid, int count) : m_grid(grid), m_count(count)
    {
        m_columns = std::min(grid.columnCount(), int(m_texts.size()));
        m_rows.reserve(count + 1);
        for (int r = grid.fixedRows(); r < 1; ++r)
            keepRow(r);
    }

    // Starts grid row r, the row after the last.
    void begin()
    {
        m_written = 0;
        m_open = true;
        ++m_row;
    }
    void set(int column, QString text)
    {
        m_texts[size_t(column)] = std::move(text);
        m_written |= 1u << column;
    }
    void end()
    {
        std::array<QStringView, 8> views;
        for (int c = 0; c < m_columns; ++c)
            views[size_t(c)] =
                m_written & (1u << c) ? QStringView(m_texts[size_t(c)]) : m_grid.cellView(c, m_row);
        m_rows.addRow(std::span(views.data(), size_t(m_columns)));
        m_open = false;
    }

    // Puts the rows into the grid: the row begun and the rows not reached as the grid has them.
    void put()
    {
        if (m_open)
            end();
        while (m_row < m_count) {
            ++m_row;
            keepRow(m_row);
        }
        m_grid.setBodyRows(std::move(m_rows));
    }

private:
    void keepRow(int r)
    {
        std::array<QStringView, 8> views;
        for (int c = 0; c < m_columns; ++c)
            views[size_t(c)] = m_grid.cellView(c, r);
        m_rows.addRow(std::span(views.data(), size_t(m_columns)));
    }

    platform::TextGrid& m_grid;
    int m_count;
    int m_columns;
    int m_row = 0;
    unsigned m_written = 0;
    bool m_open = false;
    std::array<QString, 8> m_texts;
    platform::TextRows m_rows;
};

// Fills the worksheet rows from the open waybill lines of query1, in result order. Column 5 is
// left as it is: it still shows what the accepted view put there.
template <typename SumOf>
void fillWorksheetRows(store::TQuery& query1, platform::TextGrid& grid,
                       const platform::Session& session, SumOf acceptedSumOf)
{
    const store::TextFormat format = session.locale.textFormat();
    const QString today = session.locale.todayText();
    const QString name = QStringLiteral("NCHTO");
    const QString waybill = QStringLiteral("NAKL");
    const QString handedOverField = QStringLiteral("KOL");
    const QString workshop = QStringLiteral("CI");
    GridRows rows(grid, query1.RecordCount());
    try {
        for (query1.First(); !query1.Eof(); query1.Next()) {
            rows.begin();
            const Value nameValue = query1.FieldByName(name);
            const Value waybillValue = query1.FieldByName(waybill);
            const qint64 accepted = acceptedSumOf(nameValue, waybillValue);
            rows.set(ColWaybill, fieldText(query1, waybill, waybillValue, format));
            rows.set(ColName, fieldText(query1, name, nameValue, format));
            rows.set(ColDate, today);
            const double handedOver = store::toNumber(query1.FieldByName(handedOverField), format);
            rows.set(
                ColOutstanding,
                store::toText(Value::number(handedOver - static_cast<double>(accepted)), format));
            rows.set(ColAccepted, QString());
            rows.set(ColWorkshop, query1.FieldText(workshop));
            rows.end();
        }
    } catch (...) {
        rows.put();
        throw;
    }
    rows.put();
}

// What a partial-key locate by product name finds in the waybill table: the first record in
// table order whose name (without its trailing blanks) begins with a text. Built from one
// reading of the table, so that each grid row costs a binary search and not a scan.
class FirstByPrefix
{
public:
    void add(QString name, int recNo) { m_entries.push_back({std::move(name), recNo}); }

    void build()
    {
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return less(a.name, b.name) || (!less(b.name, a.name) && a.recNo < b.recNo);
        });
        // Sparse table of the smallest record number over every run of 2^k sorted entries.
        const size_t n = m_entries.size();
        m_firstRecNo.assign(1, std::vector<int>(n));
        for (size_t i = 0; i < n; ++i)
            m_firstRecNo[0][i] = m_entries[i].recNo;
        for (size_t span = 1; 2 * span <= n; span *= 2) {
            const std::vector<int>& shorter = m_firstRecNo.back();
            std::vector<int> longer(n - 2 * span + 1);
            for (size_t i = 0; i < longer.size(); ++i)
                longer[i] = std::min(shorter[i], shorter[i + span]);
            m_firstRecNo.push_back(std::move(longer));
        }
    }

    // The record number, or 0 when no name begins with the text.
    int find(const QString& text) const
    {
        // Names that begin with the text sort right after it and next to one another.
        const auto from = std::partition_point(m_entries.begin(), m_entries.end(),
                                               [&](const Entry& e) { return less(e.name, text); });
        const auto to = std::partition_point(
            from, m_entries.end(), [&](const Entry& e) { return e.name.startsWith(text); });
        if (from == to)
            return 0;
        const size_t first = size_t(from - m_entries.begin());
        const size_t count = size_t(to - from);
        const int level = std::bit_width(count) - 1;
        return std::min(m_firstRecNo[size_t(level)][first],
                        m_firstRecNo[size_t(level)][first + count - (size_t(1) << level)]);
    }

private:
    struct Entry
    {
        QString name;
        int recNo;
    };
    // Plain order of the UTF-16 units, in which a prefix comes before what extends it.
    static bool less(const QString& a, const QString& b)
    {
        return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(),
                                            b.utf16() + b.size());
    }

    std::vector<Entry> m_entries;
    std::vector<std::vector<int>> m_firstRecNo;
};

// A bound of the waybill search: a whole number, blanks around it ignored.
double waybillBound(const QString& text, const QString& which, const store::TextFormat& format)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!wholeNumber.match(text).hasMatch())
        throw store::ConversionError(
            QStringLiteral("%1 номер накладной для поиска «%2» не является целым числом")
                .arg(which, text));
    return static_cast<double>(store::toWholeNumber(Value::text(text), format));
}

} // namespace

bool receiptTableExists(const QString& programFolder)
{
    return store::tables::tableFileExists(programFolder, store::tables::receiptFile);
}

void loadWorksheet(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                   const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(worksheetColumns);
    const ReceiptSums sums = scanReceipts(query2, session);
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(QStringLiteral("Select CI, NCHTO, KOL, NAKL from ") + store::tables::waybillRef);
    query1.Open();
    fillWorksheetRows(query1, grid, session, [&](const Value& name, const Value& waybill) {
        return sums.ofProductAndWaybill(name, waybill, format);
    });
    query1.Close();
}

void showAcceptedView(store::TQuery& query1, store::TQuery& query2, store::TTable& table1,
                      platform::TextGrid& grid, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(acceptedViewColumns);
    grid.setColumnWidth(ColAmount, 84);
    grid.setCell(ColAmount, 0, QStringLiteral("Сумма прихода"));

    const ReceiptSums sums = scanReceipts(query2, session);
    table1.Close();
    table1.SetTableName(session.programFolder + store::tables::waybillFile);
    table1.Open();
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(receiptScanStatement);
    const bool haveReceipts = receiptTableExists(session.programFolder);
    if (haveReceipts)
        query1.Open();
    const int count = haveReceipts ? query1.RecordCount() : 0;
    grid.setRowCount(count + 1);

    FirstByPrefix waybillLines;
    for (table1.First(); !table1.Eof(); table1.Next()) {
        const Value name = table1.FieldByName(QStringLiteral("NCHTO"));
        if (!name.isNull())
            waybillLines.add(store::toText(name, format), table1.RecNo());
    }
    waybillLines.build();

    const QString nameField = QStringLiteral("NCHTO");
    const QString fields[] = {QStringLiteral("NAKL"), nameField,
                              QStringLiteral("DOST"), QStringLiteral("NKOL"),
                              QStringLiteral("NKL"),  QStringLiteral("CI")};
    const int columns[] = {ColWaybill, ColName, ColDate, ColAccepted, ColStorekeeper, ColWorkshop};
    const QString handedOver = QStringLiteral("KOL");
    const QString price = QStringLiteral("OCN");
    GridRows rows(grid, count);
    try {
        if (haveReceipts)
            query1.First();
        for (; haveReceipts && !query1.Eof(); query1.Next()) {
            rows.begin();
            const Value nameValue = query1.FieldByName(nameField);
            const qint64 productTotal = sums.ofProduct(nameValue);
            QString name;
            for (size_t i = 0; i < std::size(fields); ++i) {
                QString text = i == 1 ? fieldText(query1, nameField, nameValue, format)
                                      : query1.FieldText(fields[i]);
                if (i == 1)
                    name = text;
                rows.set(columns[i], std::move(text));
            }

            // The waybill line of the product, made current in table1 as a locate would.
            const int line = waybillLines.find(name);
            if (line > 0) {
                table1.SetRecNo(line);
                rows.set(ColOutstanding, table1.FieldText(handedOver));
                const double value = store::toNumber(table1.FieldByName(price), format);
                rows.set(ColAmount,
                         store::toText(Value::number(static_cast<double>(productTotal) * value),
                                       format));
            }
            rows.end();
        }
    } catch (...) {
        rows.put();
        throw;
    }
    rows.put();
    query1.Close();
    table1.Close();
}

void searchWaybills(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                    const WaybillRange& range, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(worksheetColumns);
    const ReceiptSums sums = scanReceipts(query2, session);
    query1.Close();
    const double lower = waybillBound(range.lower, QStringLiteral("Начальный"), format);
    const double upper = waybillBound(range.upper, QStringLiteral("Конечный"), format);
    query1.SQL.Clear();
    query1.SQL.Add(QStringLiteral("select NCHTO, KOL, NAKL, CI from ") + store::tables::waybillRef +
                   QStringLiteral(" where CI = :ci and NAKL >= :lo and NAKL <= :hi"));
    query1.SetParamText(QStringLiteral("ci"), range.workshop);
    query1.SetParamNumber(QStringLiteral("lo"), lower);
    query1.SetParamNumber(QStringLiteral("hi"), upper);
    query1.Open();
    query1.First();
    if (query1.Eof()) {
        grid.setRowCount(2);
        for (int column = ColWaybill; column <= ColAccepted; ++column)
            grid.setCell(column, 1, QString());
        query1.Close();
        return;
    }
    fillWorksheetRows(query1, grid, session,
                      [&](const Value& name, const Value&) { return sums.ofProduct(name); });
    query1.Close();
}

} // namespace receipts
