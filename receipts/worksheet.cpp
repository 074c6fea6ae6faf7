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
#include <bit>
#include <exception>
#include <optional>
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
// equal: texts without trailing blanks, numbers and dates by value. The kind letter keeps kinds
// apart; where a text meets a number the callers below bring both to the number's key.
QString sameKindKey(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return QStringLiteral("0");
    case Value::Kind::Text:
        return QLatin1Char('T') + withoutTrailingBlanks(value.textValue());
    case Value::Kind::Number:
        return QLatin1Char('N') +
               QString::number(value.numberValue() == 0.0 ? 0.0 : value.numberValue(), 'g', 17);
    case Value::Kind::Date:
        return QLatin1Char('D') + QString::number(value.dateValue().toJulianDay());
    case Value::Kind::Logical:
        return value.logicalValue() ? QStringLiteral("L1") : QStringLiteral("L0");
    }
    return {};
}

QString numberKey(double number)
{
    return sameKindKey(Value::number(number));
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

using GroupKey = std::pair<QString, QString>; // product name key, waybill number key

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
        const QString nameKey = sameKindKey(name);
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
        const QString nameKey = sameKindKey(name);
        qint64 total = totalOf(m_byWaybill, GroupKey{nameKey, sameKindKey(waybill)});
        if (waybill.kind() == Value::Kind::Number) {
            total += totalOf(m_textAsNumber, GroupKey{nameKey, sameKindKey(waybill)});
        } else if (waybill.kind() == Value::Kind::Text) {
            if (const auto number = readsAsNumber(waybill.textValue(), format))
                total += totalOf(m_byWaybill, GroupKey{nameKey, numberKey(*number)});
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

    QHash<QString, AcceptedSum> m_byName;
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
    for (query2.First(); !query2.Eof(); query2.Next()) {
        sums.add(query2.FieldByName(QStringLiteral("NCHTO")),
                 query2.FieldByName(QStringLiteral("NAKL")),
                 query2.FieldByName(QStringLiteral("NKOL")), format);
    }
    query2.First();
    return sums;
}

// Fills the worksheet rows from the open waybill lines of query1, in result order. Column 5 is
// left as it is: it still shows what the accepted view put there.
template <typename SumOf>
void fillWorksheetRows(store::TQuery& query1, platform::TextGrid& grid,
                       const platform::Session& session, SumOf acceptedSumOf)
{
    const store::TextFormat format = session.locale.textFormat();
    const QString today = session.locale.todayText();
    grid.setRowCount(query1.RecordCount() + 1);
    qint64 row = 1;
    for (query1.First(); !query1.Eof(); query1.Next(), ++row) {
        const int r = static_cast<int>(row);
        const qint64 accepted = acceptedSumOf(query1.FieldByName(QStringLiteral("NCHTO")),
                                              query1.FieldByName(QStringLiteral("NAKL")));
        grid.setCell(ColWaybill, r, query1.FieldText(QStringLiteral("NAKL")));
        grid.setCell(ColName, r, query1.FieldText(QStringLiteral("NCHTO")));
        grid.setCell(ColDate, r, today);
        const double handedOver =
            store::toNumber(query1.FieldByName(QStringLiteral("KOL")), format);
        grid.setCell(
            ColOutstanding, r,
            store::toText(Value::number(handedOver - static_cast<double>(accepted)), format));
        grid.setCell(ColAccepted, r, QString());
        grid.setCell(ColWorkshop, r, query1.FieldText(QStringLiteral("CI")));
    }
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
    grid.setRowCount((haveReceipts ? query1.RecordCount() : 0) + 1);

    FirstByPrefix waybillLines;
    for (table1.First(); !table1.Eof(); table1.Next()) {
        const Value name = table1.FieldByName(QStringLiteral("NCHTO"));
        if (!name.isNull())
            waybillLines.add(store::toText(name, format), table1.RecNo());
    }
    waybillLines.build();

    if (haveReceipts)
        query1.First();
    qint64 row = 1;
    for (; haveReceipts && !query1.Eof(); query1.Next(), ++row) {
        const int r = static_cast<int>(row);
        const qint64 productTotal = sums.ofProduct(query1.FieldByName(QStringLiteral("NCHTO")));
        grid.setCell(ColWaybill, r, query1.FieldText(QStringLiteral("NAKL")));
        grid.setCell(ColName, r, query1.FieldText(QStringLiteral("NCHTO")));
        grid.setCell(ColDate, r, query1.FieldText(QStringLiteral("DOST")));
        grid.setCell(ColAccepted, r, query1.FieldText(QStringLiteral("NKOL")));
        grid.setCell(ColStorekeeper, r, query1.FieldText(QStringLiteral("NKL")));
        grid.setCell(ColWorkshop, r, query1.FieldText(QStringLiteral("CI")));

        // The waybill line of the product, made current in table1 as a locate would.
        const int line = waybillLines.find(grid.cell(ColName, r));
        if (line > 0) {
            table1.SetRecNo(line);
            grid.setCell(ColOutstanding, r, table1.FieldText(QStringLiteral("KOL")));
            const double price = store::toNumber(table1.FieldByName(QStringLiteral("OCN")), format);
            grid.setCell(
                ColAmount, r,
                store::toText(Value::number(static_cast<double>(productTotal) * price), format));
        }
    }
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
