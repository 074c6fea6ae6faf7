#include "receipts/worksheet.h"

#include "platform/parts.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/keyindex.h"
#include "store/tables.h"
#include "store/text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace receipts {

using store::Value;

namespace {

const QString receiptScanStatement = QStringLiteral("Select * from ") + store::tables::receiptRef;

// A value as a hash key that is equal exactly when the engine calls two values of the same kind
// equal: texts without trailing blanks, numbers and dates by value. The kind keeps kinds apart;
// where a text meets a number the callers below bring both to the number's key.
struct ValueKey
{
    Value::Kind kind = Value::Kind::Null;
    quint64 bits = 0;     // a number's bit pattern (no negative zero, one pattern for NaN), a day
    QString text;         // as the value holds it, shared and not copied; trailing blanks included
    qsizetype length = 0; // of the text without its trailing blanks

    QStringView view() const { return QStringView(text).first(length); }
    friend bool operator==(const ValueKey& a, const ValueKey& b)
    {
        return a.kind == b.kind && a.bits == b.bits && a.view() == b.view();
    }
};

size_t qHash(const ValueKey& key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.kind), key.bits, key.view());
}

ValueKey numberKey(double number)
{
    if (number == 0.0)
        number = 0.0;
    if (std::isnan(number))
        number = std::numeric_limits<double>::quiet_NaN();
    return {Value::Kind::Number, std::bit_cast<quint64>(number), {}, 0};
}

ValueKey sameKindKey(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return {};
    case Value::Kind::Text:
        return {Value::Kind::Text, 0, value.textValue(),
                store::withoutTrailingBlanks(value.textValue()).size()};
    case Value::Kind::Number:
        return numberKey(value.numberValue());
    case Value::Kind::Date:
        return {Value::Kind::Date, quint64(value.dateValue().toJulianDay()), {}, 0};
    case Value::Kind::Logical:
        return {Value::Kind::Logical, value.logicalValue() ? 1u : 0u, {}, 0};
    }
    return {};
}

// The number a text reads as, the way the engine reads it when it compares the text with a
// number; none when it does not read as one (then the two are simply unequal).
std::optional<double> readsAsNumber(const QString& text, const store::TextFormat& format)
{
    return store::tryToNumber(Value::text(text), format);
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

// The accepted sums of every product and of every product on every waybill number, built in
// one pass over the receipt scan, so that a grid row costs a look-up instead of a reading of
// the whole receipt table. Each product name is looked up once per record and numbered; the
// groups are kept by that number.
//
// The receipt table keeps the waybill number as text and the waybill table as a number; the
// engine compares a text with a number as numbers. A text receipt number that reads as a
// number is therefore also filed under that number. A field holds one kind of value, so for a
// given pair of tables only one of the two groups that a look-up adds up has receipts in it.
class ProductSums
{
public:
    void add(const Value& name, const Value& waybill, const Value& quantity,
             const store::TextFormat& format)
    {
        ValueKey nameKey = sameKindKey(name);
        auto it = m_products.constFind(nameKey);
        if (it == m_products.constEnd()) {
            it = m_products.insert(std::move(nameKey), int(m_byName.size()));
            m_byName.emplace_back();
        }
        const int product = *it;
        m_byName[size_t(product)].add(quantity, format);
        m_byWaybill[{product, sameKindKey(waybill)}].add(quantity, format);
        if (waybill.kind() == Value::Kind::Text) {
            if (const auto number = readsAsNumber(waybill.textValue(), format))
                m_textAsNumber[{product, numberKey(*number)}].add(quantity, format);
        }
    }

    // The receipts of the product, whatever their waybill number.
    qint64 ofProduct(const Value& name) const
    {
        const int product = productOf(name);
        return product < 0 ? 0 : m_byName[size_t(product)].total();
    }

    // The receipts of the product on the waybill number.
    qint64 ofProductAndWaybill(const Value& name, const Value& waybill,
                               const store::TextFormat& format) const
    {
        const int product = productOf(name);
        if (product < 0)
            return 0;
        GroupKey key{product, sameKindKey(waybill)};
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
    using GroupKey = std::pair<int, ValueKey>; // product, waybill number key

    int productOf(const Value& name) const { return m_products.value(sameKindKey(name), -1); }
    static qint64 totalOf(const QHash<GroupKey, AcceptedSum>& sums, const GroupKey& key)
    {
        const auto it = sums.constFind(key);
        return it == sums.constEnd() ? 0 : it->total();
    }

    QHash<ValueKey, int> m_products; // product name key -> its number
    std::vector<AcceptedSum> m_byName;
    QHash<GroupKey, AcceptedSum> m_byWaybill;    // waybill numbers of the same kind
    QHash<GroupKey, AcceptedSum> m_textAsNumber; // text waybill numbers read as numbers
};

// The sums kept in parts by the hash of the product name: a product's receipts all go to one
// part, in record order, so that the parts can be filed side by side.
class ReceiptSums
{
public:
    explicit ReceiptSums(int parts = 1) : m_parts(size_t(parts)) {}

    int parts() const { return int(m_parts.size()); }
    int partOf(const Value& name) const
    {
        return m_parts.size() == 1 ? 0 : int(qHash(sameKindKey(name)) % m_parts.size());
    }
    ProductSums& part(int part) { return m_parts[size_t(part)]; }

    qint64 ofProduct(const Value& name) const
    {
        return m_parts[size_t(partOf(name))].ofProduct(name);
    }
    qint64 ofProductAndWaybill(const Value& name, const Value& waybill,
                               const store::TextFormat& format) const
    {
        return m_parts[size_t(partOf(name))].ofProductAndWaybill(name, waybill, format);
    }

private:
    std::vector<ProductSums> m_parts;
};

// The receipt scan: Query2 over the whole receipt table, read once into the sums and left open
// on its first record. Without a receipt table there is nothing accepted yet. The records are
// read by position in parts side by side, then each part of the sums files its products'
// records in record order; a reading that meets an error is done again record by record, to
// raise what that reading raises.
ReceiptSums scanReceipts(store::TQuery& query2, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    query2.Close();
    query2.SQL.Clear();
    query2.SQL.Add(receiptScanStatement);
    if (!receiptTableExists(session.programFolder))
        return ReceiptSums();
    query2.Open();
    const QString name = QStringLiteral("NCHTO");
    const QString waybill = QStringLiteral("NAKL");
    const QString quantity = QStringLiteral("NKOL");

    const int count = query2.RecordCount();
    const int parts = platform::partsFor(count);
    ReceiptSums sums(parts);
    struct Record
    {
        Value name, waybill, quantity;
        int part = 0;
    };
    std::vector<Record> records(static_cast<size_t>(count));
    const std::exception_ptr unread = platform::runParts(parts, [&](int part) {
        for (int i = int(qint64(count) * part / parts); i < int(qint64(count) * (part + 1) / parts);
             ++i) {
            Record& r = records[size_t(i)];
            r.name = query2.valueAt(i + 1, name);
            r.waybill = query2.valueAt(i + 1, waybill);
            r.quantity = query2.valueAt(i + 1, quantity);
            r.part = sums.partOf(r.name);
        }
    });
    if (unread) {
        records.clear();
        ReceiptSums oneByOne;
        for (query2.First(); !query2.Eof(); query2.Next())
            oneByOne.part(0).add(query2.FieldByName(name), query2.FieldByName(waybill),
                                 query2.FieldByName(quantity), format);
        query2.First();
        return oneByOne;
    }
    if (const std::exception_ptr error = platform::runParts(parts, [&](int part) {
            ProductSums& sumsOfPart = sums.part(part);
            for (const Record& r : records) {
                if (r.part == part)
                    sumsOfPart.add(r.name, r.waybill, r.quantity, format);
            }
        }))
        std::rethrow_exception(error);
    query2.First();
    return sums;
}

// The field's text as DataSet::FieldText gives it, from the value read already; a value that
// does not turn into text is read again through FieldText for its message.
QString fieldText(const store::DataSet& set, const QString& field, const Value& value,
                  const store::TextFormat& format)
{
    if (std::optional<QString> text = store::tryToText(value, format))
        return std::move(*text);
    return set.FieldText(field);
}

// Dates as text, each date turned into text once: receipts come on few dates.
class DateTexts
{
public:
    const QString& textOf(QDate date, const store::TextFormat& format)
    {
        auto it = m_texts.find(date.toJulianDay());
        if (it == m_texts.end())
            it = m_texts.insert(date.toJulianDay(), store::toText(Value::date(date), format));
        return *it;
    }

private:
    QHash<qint64, QString> m_texts;
};

// One part of the grid rows, written one cell at a time into packed rows. A cell not written
// keeps what the grid shows in it. Written in one of two ways: one by one over the current row
// of the sets (then a field that does not turn into text raises what DataSet::FieldText
// raises), or by position in a part run side by side with others (then any error simply stops
// the part).
class RowWriter
{
public:
    RowWriter(const platform::TextGrid& grid, platform::TextRows& out, bool oneByOne)
        : m_grid(grid), m_out(out), m_oneByOne(oneByOne)
    {
        m_columns = std::min(grid.columnCount(), int(m_texts.size()));
    }

    bool oneByOne() const { return m_oneByOne; }
    bool open() const { return m_open; }

    void begin(int gridRow)
    {
        m_row = gridRow;
        m_written = 0;
        m_open = true;
    }
    void set(int column, QString text)
    {
        m_texts[size_t(column)] = std::move(text);
        m_views[size_t(column)] = m_texts[size_t(column)];
        m_written |= 1u << column;
    }
    // A field's value as DataSet::FieldText turns it into text: a text value without its
    // trailing blanks (without a copy), a date through the dates turned into text already.
    void setField(int column, const store::DataSet& from, const QString& field, const Value& value,
                  const store::TextFormat& format)
    {
        if (value.kind() == Value::Kind::Text) {
            set(column, value.textValue());
            m_views[size_t(column)].truncate(
                store::withoutTrailingBlanks(value.textValue()).size());
        } else if (value.kind() == Value::Kind::Date) {
            set(column, m_dates.textOf(value.dateValue(), format));
        } else {
            set(column,
                m_oneByOne ? fieldText(from, field, value, format) : store::toText(value, format));
        }
    }
    QStringView text(int column) const { return m_views[size_t(column)]; }

    void end()
    {
        std::array<QStringView, 8> views;
        for (int c = 0; c < m_columns; ++c) {
            if (m_written & (1u << c)) {
                views[size_t(c)] = m_views[size_t(c)];
            } else {
                m_kept[size_t(c)] = m_grid.cell(c, m_row);
                views[size_t(c)] = m_kept[size_t(c)];
            }
        }
        m_out.addRow(std::span(views.data(), size_t(m_columns)));
        m_open = false;
    }
    // Grid row r as the grid has it.
    void keepRow(int r)
    {
        std::array<QStringView, 8> views;
        for (int c = 0; c < m_columns; ++c) {
            m_kept[size_t(c)] = m_grid.cell(c, r);
            views[size_t(c)] = m_kept[size_t(c)];
        }
        m_out.addRow(std::span(views.data(), size_t(m_columns)));
    }

private:
    const platform::TextGrid& m_grid;
    platform::TextRows& m_out;
    bool m_oneByOne;
    int m_columns;
    int m_row = 0;
    unsigned m_written = 0;
    bool m_open = false;
    std::array<QString, 8> m_texts;
    std::array<QStringView, 8> m_views;
    std::array<QString, 8> m_kept; // the grid's texts of the cells not written
    DateTexts m_dates;
};

// Writes grid rows 1..count, one for each row of the open set, with writeRow(writer, recNo) and
// puts them into the grid at once. The rows are read by position, many of them in parts side by
// side; should that meet an error, they are read again one by one over the current row of the
// set, as the record-by-record reading does: that reading stops at the error with the rows
// written so far put in, the cells of the row it stopped in included; the rows after it keep
// their texts.
template <typename WriteRow>
void fillRows(store::DataSet& set, platform::TextGrid& grid, WriteRow writeRow)
{
    const int count = set.Active() ? set.RecordCount() : 0;
    if (grid.fixedRows() == 1) {
        std::optional<platform::TextRows> rows;
        try {
            rows = platform::buildRows(
                count, [&](qsizetype first, qsizetype end, platform::TextRows& part) {
                    RowWriter writer(grid, part, false);
                    for (int recNo = int(first) + 1; recNo <= int(end); ++recNo) {
                        writer.begin(recNo);
                        writeRow(writer, recNo);
                        writer.end();
                    }
                });
        } catch (...) {
            rows.reset();
        }
        if (rows) {
            grid.setBodyRows(std::move(*rows));
            return;
        }
    }

    platform::TextRows rows;
    rows.reserve(count + 1);
    RowWriter writer(grid, rows, true);
    for (int r = grid.fixedRows(); r < 1; ++r)
        writer.keepRow(r);
    int row = 1;
    try {
        if (set.Active())
            set.First();
        for (; set.Active() && !set.Eof(); set.Next(), ++row) {
            writer.begin(row);
            writeRow(writer, row);
            writer.end();
        }
    } catch (...) {
        if (writer.open())
            writer.end();
        for (++row; row <= count; ++row)
            writer.keepRow(row);
        grid.setBodyRows(std::move(rows));
        throw;
    }
    grid.setBodyRows(std::move(rows));
}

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
    fillRows(query1, grid, [&](RowWriter& row, int recNo) {
        const auto read = [&](const QString& field) {
            return row.oneByOne() ? query1.FieldByName(field) : query1.valueAt(recNo, field);
        };
        const Value nameValue = read(name);
        const Value waybillValue = read(waybill);
        const qint64 accepted = acceptedSumOf(nameValue, waybillValue);
        row.setField(ColWaybill, query1, waybill, waybillValue, format);
        row.setField(ColName, query1, name, nameValue, format);
        row.set(ColDate, today);
        const double handedOver = store::toNumber(read(handedOverField), format);
        row.set(ColOutstanding,
                store::toText(Value::number(handedOver - static_cast<double>(accepted)), format));
        row.set(ColAccepted, QString());
        row.setField(ColWorkshop, query1, workshop, read(workshop), format);
    });
}

// What a partial-key locate by product name finds in the waybill table: the first record in
// table order whose name (without its trailing blanks) begins with a text. Built from one
// reading of the table, so that each grid row costs a binary search and not a scan.
class FirstByPrefix
{
public:
    // The name as the table holds it. A null name (a blank field) begins only with a null text,
    // as QString::startsWith has it, so it is kept apart from the index.
    void add(const QString& name, int recNo)
    {
        if (name.isNull()) {
            if (m_firstNullName == 0)
                m_firstNullName = recNo;
        } else {
            m_index.add(key(store::withoutTrailingBlanks(name)), recNo);
        }
    }

    void build() { m_index.build(); }

    // The record number, or 0 when no name begins with the text.
    int find(QStringView text) const
    {
        int found = m_index.first(key(text), true);
        if (text.isNull() && m_firstNullName > 0 && (found < 0 || m_firstNullName < found))
            found = m_firstNullName;
        return std::max(found, 0);
    }

private:
    static std::u16string_view key(QStringView text)
    {
        return std::u16string_view(text.utf16(), size_t(text.size()));
    }

    store::KeyIndex<char16_t> m_index;
    int m_firstNullName = 0; // records are numbered from 1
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
    const QString nameField = QStringLiteral("NCHTO");
    for (table1.First(); !table1.Eof(); table1.Next()) {
        const Value name = table1.FieldByName(nameField);
        if (!name.isNull())
            waybillLines.add(name.kind() == Value::Kind::Text ? name.textValue()
                                                              : store::toText(name, format),
                             table1.RecNo());
    }
    waybillLines.build();

    const QString fields[] = {QStringLiteral("NAKL"), nameField,
                              QStringLiteral("DOST"), QStringLiteral("NKOL"),
                              QStringLiteral("NKL"),  QStringLiteral("CI")};
    const int columns[] = {ColWaybill, ColName, ColDate, ColAccepted, ColStorekeeper, ColWorkshop};
    const QString handedOver = QStringLiteral("KOL");
    const QString price = QStringLiteral("OCN");
    fillRows(query1, grid, [&](RowWriter& row, int recNo) {
        const auto read = [&](const QString& field) {
            return row.oneByOne() ? query1.FieldByName(field) : query1.valueAt(recNo, field);
        };
        const Value nameValue = read(nameField);
        const qint64 productTotal = sums.ofProduct(nameValue);
        for (size_t i = 0; i < std::size(fields); ++i)
            row.setField(columns[i], query1, fields[i], i == 1 ? nameValue : read(fields[i]),
                         format);

        // The waybill line of the product, made current in table1 as a locate would (read by
        // position in the parts run side by side, which leave the sets as they are).
        const int line = waybillLines.find(row.text(ColName));
        if (line > 0) {
            if (row.oneByOne())
                table1.SetRecNo(line);
            const auto lineValue = [&](const QString& field) {
                return row.oneByOne() ? table1.FieldByName(field) : table1.valueAt(line, field);
            };
            row.setField(ColOutstanding, table1, handedOver, lineValue(handedOver), format);
            const double value = store::toNumber(lineValue(price), format);
            row.set(
                ColAmount,
                store::toText(Value::number(static_cast<double>(productTotal) * value), format));
        }
    });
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
    query1.Reopen(QStringLiteral("select NCHTO, KOL, NAKL, CI from ") + store::tables::waybillRef +
                      QStringLiteral(" where CI = :ci and NAKL >= :lo and NAKL <= :hi"),
                  {{QStringLiteral("ci"), Value::text(range.workshop)},
                   {QStringLiteral("lo"), Value::number(lower)},
                   {QStringLiteral("hi"), Value::number(upper)}});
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
