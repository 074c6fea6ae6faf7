/*
 * Works out how much of each waybill and product has been accepted and handed over, and fills the
 * worksheet's cells from that. Accepted sums come from one scan of the receipts, grouped by
 * product and waybill or by product alone; handed-over sums come from the waybill lines, either a
 * load's open set or the table read afresh for a save. Both sides meet on the same key, a product
 * name and a numeric waybill number, so the text forms of a number must pass through waybillNumber
 * before they are compared. The grid functions use that key to treat rows of one waybill and
 * product together.
 */
#include "receipts/acceptance.h"

#include "platform/progress.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/keyedrows.h"
#include "store/parts.h"
#include "store/tables.h"

#include <QSet>

#include <array>
#include <cmath>
#include <limits>

namespace receipts::acceptance {

using store::Value;

namespace {

// The order counts: the same array goes to groupBy and to sumOf, and the "CN" given to fileFor
// names the kinds of these fields in this order.
const std::array<QString, 2> lineFields = {QStringLiteral("NCHTO"), QStringLiteral("NAKL")};
const std::array<QString, 1> productFields = {QStringLiteral("NCHTO")};

} // namespace

std::optional<double> waybillNumber(const Value& nakl, const store::TextFormat& format)
{
    if (nakl.kind() == Value::Kind::Number)
        return nakl.numberValue();
    if (nakl.kind() == Value::Kind::Text)
        return store::tryToNumber(nakl, format);
    return std::nullopt;
}

// Rounding at each step makes the result depend on the order of the receipts: from 0, adding 1 and
// then 0.5 gives 1.5, rounded to 2, while 0.5 and then 1 gives 0 and then 1. Whoever sums receipts
// must therefore go in table order and not round once at the end.
double addAccepted(double accepted, double quantity, const store::TextFormat& format)
{
    return static_cast<double>(store::toWholeNumber(Value::number(accepted + quantity), format));
}

// The groups are set up over empty sums too, so that ofLine and ofProduct have a group to ask when
// scan returns early. m_sums is declared first and so exists before groupBy is called on it.
AcceptedSums::AcceptedSums()
    : m_byLine(m_sums.groupBy(lineFields)), m_byProduct(m_sums.groupBy(productFields))
{}

AcceptedSums AcceptedSums::scan(store::TQuery& query2, const platform::Session& session,
                                Asked asked)
{
    query2.Close();
    query2.SQL.Clear();
    query2.SQL.Add(receiptScanStatement);
    AcceptedSums sums;
    if (!receiptTableExists(session.programFolder))
        return sums;
    query2.Open();
    if (query2.RecordCount() > 0) {
        // A receipt table without the fields stops here, as its first record's reading would.
        for (const char* field : {"NCHTO", "NAKL", "NKOL"})
            query2.resultField(QString::fromLatin1(field));
    }
    const store::TextFormat format = session.locale.textFormat();
    sums.m_sums = store::GroupedSums(
        query2.resultRows(), QStringLiteral("NKOL"),
        [format](double sum, double quantity) { return addAccepted(sum, quantity, format); },
        format);
    // The group numbers from the constructor belong to the sums just replaced, so both are taken
    // again from the new ones.
    sums.m_byLine = sums.m_sums.groupBy(lineFields);
    sums.m_byProduct = sums.m_sums.groupBy(productFields);
    // Filed now for the waybill lines, which hold the name as text and the waybill number as a
    // number.
    if (asked == Asked::ByLine)
        sums.m_sums.fileFor(sums.m_byLine, "CN");
    query2.First();
    return sums;
}

qint64 AcceptedSums::ofLine(const store::DataSet& lines, int recNo) const
{
    // Each addition has already rounded the sum to a whole number, so the cast drops no fraction.
    return qint64(m_sums.sumOf(m_byLine, lines, recNo, lineFields));
}

qint64 AcceptedSums::ofProduct(const store::DataSet& set, int recNo) const
{
    return qint64(m_sums.sumOf(m_byProduct, set, recNo, productFields));
}

// Every part walks all the receipts but adds only the products whose number leaves its own
// remainder: with 4 parts, product 6 belongs to part 2. No two parts then write the same total or
// error, which spares a lock, and each product's receipts are still added in table order, as the
// rounding requires.
std::vector<AcceptedSums::ProductTotal> AcceptedSums::ofProducts(const store::DataSet& receipts,
                                                                 std::span<const int> productOfRow,
                                                                 int products,
                                                                 const store::TextFormat& format)
{
    std::vector<ProductTotal> totals(static_cast<size_t>(products));
    const std::shared_ptr<const store::ResultRows> rows = receipts.resultRows();
    const int count = std::min(rows->count(), int(productOfRow.size()));
    // Returns before NKOL is looked up, so with no rows to add a missing field raises nothing.
    if (count == 0)
        return totals;
    const store::DbfTable& table = rows->table();
    const int quantityField = receipts.resultField(QStringLiteral("NKOL"));
    // The running totals as the sums keep them, each receipt added in table order; a total is
    // never NaN (each addition is rounded to a whole number), so NaN marks a product whose error
    // is kept. A product's total is asked of the memory a few receipts ahead: the products lie
    // all over the receipts.
    std::vector<double> running(static_cast<size_t>(products));
    constexpr double failed = std::numeric_limits<double>::quiet_NaN();
    const int parts = store::partsFor(count);
    const std::exception_ptr error = store::runParts(parts, [&](int part) {
        constexpr int ahead = 16;
        for (int row = 0; row < count; ++row) {
            if (row + ahead < count && productOfRow[size_t(row + ahead)] >= 0)
                __builtin_prefetch(&running[size_t(productOfRow[size_t(row + ahead)])]);
            const int product = productOfRow[size_t(row)];
            // The sign is tested first: -1 marks a receipt left out and must not be used as an
            // index.
            if (product < 0 || product % parts != part)
                continue;
            double& total = running[size_t(product)];
            // Once a product has failed its later receipts are passed over, so the error kept is
            // that of its first bad quantity in table order.
            if (std::isnan(total))
                continue;
            const Value quantity = table.fieldValue(rows->record(row), quantityField);
            try {
                total = addAccepted(total, store::toNumber(quantity, format), format);
            } catch (const store::Error&) {
                totals[size_t(product)].error = std::current_exception();
                total = failed;
            }
        }
    });
    // Conversion errors stay with their products; only an exception of another type gets out of a
    // part and ends the whole pass.
    if (error)
        std::rethrow_exception(error);
    for (size_t product = 0; product < totals.size(); ++product) {
        // The running total of a failed product is NaN, which has no defined conversion to an
        // integer; its total stays 0 beside the error.
        if (!totals[product].error)
            totals[product].total = qint64(running[product]);
    }
    return totals;
}

// Quantities are added unrounded, unlike the accepted ones: two lines of 0.5 hand over 1.
HandedOverSums::HandedOverSums(const store::TQuery& lines, const store::TextFormat& format)
    : m_sums(
          lines.resultRows(), QStringLiteral("KOL"),
          [](double sum, double quantity) { return sum + quantity; }, format),
      m_byLine(m_sums.groupBy(lineFields))
{}

double HandedOverSums::ofLine(const store::DataSet& lines, int recNo) const
{
    return m_sums.sumOf(m_byLine, lines, recNo, lineFields);
}

size_t qHash(const WaybillProduct& key, size_t seed)
{
    // 0.0 and -0.0 compare equal, so they must hash alike for a QHash to find the key.
    return qHashMulti(seed, key.waybill == 0.0 ? 0.0 : key.waybill, key.product);
}

std::optional<WaybillProduct> waybillProductOf(const QString& waybill, const QString& product,
                                               const store::TextFormat& format)
{
    const std::optional<double> number = waybillNumber(Value::text(waybill), format);
    if (!number)
        return std::nullopt;
    // toText brings the name to the form used by HandedOver::read, so a grid row and a table line
    // of one product give equal keys.
    return WaybillProduct{*number, store::toText(Value::text(product), format)};
}

HandedOver HandedOver::read(const platform::Session& session, const QStringList& products)
{
    HandedOver handedOver;
    if (products.isEmpty() ||
        !store::tables::tableFileExists(session.programFolder, store::tables::waybillFile))
        return handedOver;
    const store::TextFormat format = session.locale.textFormat();
    store::TQuery waybills(session.storeEnvironment());
    waybills.Reopen(QStringLiteral("Select NAKL, NCHTO, KOL from ") + store::tables::waybillRef);
    store::RowsByText lines(QStringLiteral("NCHTO"), products);
    lines.add(waybills);
    QSet<QString> read;
    for (const QString& product : products) {
        // "A" and "A " are one product: its lines are counted once.
        const QString name = store::toText(Value::text(product), format);
        if (read.contains(name))
            continue;
        read.insert(name);
        for (const int recNo : lines.rowsOf(product)) {
            const std::optional<double> number =
                waybillNumber(waybills.valueAt(recNo, QStringLiteral("NAKL")), format);
            const Value quantity = waybills.valueAt(recNo, QStringLiteral("KOL"));
            // NAKL may be a text that reads as a number, but KOL must be of the number kind; a
            // line failing either test adds neither quantity nor count.
            if (!number || quantity.kind() != Value::Kind::Number)
                continue;
            // The entry is created by the first line that counts, so a key exists only if some
            // line was added. Lines of 3 and 4 leave quantity 7 and count 2.
            Lines& each = handedOver.m_lines[{*number, name}];
            each.quantity += quantity.numberValue();
            ++each.count;
        }
    }
    return handedOver;
}

// No entry and an entry of 0 are different answers: the latter means that lines were found and
// their quantities sum to 0.
std::optional<double> HandedOver::of(const WaybillProduct& key) const
{
    const auto it = m_lines.constFind(key);
    if (it == m_lines.constEnd())
        return std::nullopt;
    return it->quantity;
}

int HandedOver::linesOf(const WaybillProduct& key) const
{
    // A missing key yields a default Lines, hence 0, and is not inserted.
    return m_lines.value(key).count;
}

RowsOfLines rowsOfEachWaybillProduct(const platform::TextGrid& grid,
                                     const store::TextFormat& format)
{
    RowsOfLines rows;
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (const std::optional<WaybillProduct> key =
                waybillProductOf(grid.cell(ColWaybill, row), grid.cell(ColName, row), format))
            rows[*key].append(row);
    }
    return rows;
}

void showOutstanding(platform::TextGrid& grid, const QList<int>& rows, qint64 left)
{
    const QString text = QString::number(left);
    for (const int row : rows)
        grid.setCell(ColOutstanding, row, text);
}

// If two rows of one waybill and product both show 7 outstanding, the first takes 7 and the second
// is emptied; filling both would accept 14 against 7.
void acceptAll(platform::TextGrid& grid, bool accept, const store::TextFormat& format,
               platform::Progress& progress)
{
    QSet<WaybillProduct> taken;
    const int first = grid.fixedRows();
    for (int row = first; row < grid.rowCount(); ++row) {
        QString quantity;
        if (accept) {
            const std::optional<WaybillProduct> key =
                waybillProductOf(grid.cell(ColWaybill, row), grid.cell(ColName, row), format);
            // A row without a key cannot be matched with others, so it takes its own outstanding
            // quantity and is not remembered.
            if (!key || !taken.contains(*key)) {
                quantity = grid.cell(ColOutstanding, row);
                if (key)
                    taken.insert(*key);
            }
        }
        // Written for every row, so a quantity typed earlier is cleared when the row gets none.
        grid.setCell(ColAccepted, row, quantity);
        progress.advance(row - first + 1);
    }
}

} // namespace receipts::acceptance
