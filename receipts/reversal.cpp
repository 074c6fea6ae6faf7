#include "receipts/reversal.h"

#include "platform/session.h"
#include "platform/textgrid.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/journal.h"
#include "store/tables.h"

#include <exception>

namespace receipts {

namespace {

// The fields of a receipt record the view shows, with the texts it showed.
struct ShownField
{
    const char16_t* name;
    QString ShownReceipt::*text;
};
constexpr ShownField shownFields[] = {
    {u"NKL", &ShownReceipt::storekeeper}, {u"NAKL", &ShownReceipt::waybill},
    {u"NCHTO", &ShownReceipt::product},   {u"DOST", &ShownReceipt::date},
    {u"NKOL", &ShownReceipt::accepted},
};

QString fieldText(const store::DataSet& set, const char16_t* name, const store::TextFormat& format)
{
    return store::tryToText(set.FieldByName(QString::fromUtf16(name)), format).value_or(QString());
}

// Whether the current record of the set holds what the view showed of the receipt, as the view
// turned its fields into text.
bool holdsReceipt(const store::DataSet& set, const ShownReceipt& receipt,
                  const store::TextFormat& format)
{
    for (const ShownField& field : shownFields) {
        if (fieldText(set, field.name, format) != receipt.*field.text)
            return false;
    }
    return true;
}

// Whatever way the reversal ends, the query is left closed for the next handler.
struct ClosedOnExit
{
    store::TQuery& query;
    ~ClosedOnExit() { query.Close(); }
};

// A quantity as the view shows it.
QString quantityText(double quantity, const store::TextFormat& format)
{
    return store::toText(store::Value::number(quantity), format);
}

} // namespace

std::optional<ShownReceipt> ShownReceipt::ofRow(const platform::TextGrid& grid, int row)
{
    if (row < grid.fixedRows() || row >= grid.rowCount() ||
        grid.columnCount() < acceptedViewColumns)
        return std::nullopt;
    ShownReceipt receipt{grid.cell(ColWaybill, row), grid.cell(ColName, row),
                         grid.cell(ColDate, row), grid.cell(ColAccepted, row),
                         grid.cell(ColStorekeeper, row)};
    if (receipt.product.isEmpty() || receipt.date.isEmpty() || receipt.accepted.isEmpty())
        return std::nullopt;
    return receipt;
}

QString reversalQuestion(const ShownReceipt& receipt)
{
    return QStringLiteral("Сторнировать приёмку «%1» по накладной %2 от %3?")
        .arg(receipt.product.trimmed(), receipt.waybill.trimmed(), receipt.date);
}

ReversalResult reverseReceipt(const ReceiptSaveComponents& components,
                              const platform::Session& session, const ShownReceipt& receipt,
                              const ReversalRequest& request)
{
    if (request.reason.trimmed().isEmpty())
        return {false, reasonMissingMessage};
    // Without the receipt table there is no receipt left to take back from.
    if (!receiptTableExists(session.programFolder))
        return {false, receiptChangedMessage};
    const store::TextFormat format = session.locale.textFormat();
    // Made (when missing) and opened before the receipt table is, through the same query.
    store::JournalWriter journal(session.programFolder, [&] {
        components.createTable(store::tables::journalCreateName, store::tables::journalColumns);
    });

    store::TQuery& query = components.query;
    const ClosedOnExit closed{query};
    query.Reopen(receiptScanStatement);
    store::TableWriteLock lock = query.LockTable();
    // Read again under the lock: what other copies wrote until now is seen, and nothing
    // changes under the reversal until it is committed.
    query.Reopen(receiptScanStatement);
    bool found = false;
    for (query.First(); !query.Eof(); query.Next()) {
        if (holdsReceipt(query, receipt, format)) {
            found = true;
            break;
        }
    }
    if (!found)
        return {false, receiptChangedMessage};
    const double before = store::toNumber(query.FieldByName(QStringLiteral("NKOL")), format);
    if (request.quantity < 1 || double(request.quantity) > before)
        return {false, QStringLiteral("Сторно не выполнено: можно сторнировать от 1 до %1, "
                                      "принятого по приёмке.")
                           .arg(quantityText(before, format))};
    const double after = before - double(request.quantity);

    store::JournalEntry entry;
    entry.table = store::tables::receiptFile;
    entry.operation = store::JournalOperation::Reversed;
    entry.storekeeper = fieldText(query, u"NKL", format);
    entry.waybill = fieldText(query, u"NAKL", format);
    entry.product = fieldText(query, u"NCHTO", format);
    const store::Value date = query.FieldByName(QStringLiteral("DOST"));
    if (date.kind() == store::Value::Kind::Date)
        entry.date = date.dateValue();
    entry.before = before;
    entry.after = after;
    entry.reason = request.reason.trimmed();

    journal.hold();
    const store::TableWriteLock::Mark mark = journal.mark();
    journal.append(entry);
    try {
        if (after == 0) {
            query.Delete();
        } else {
            query.Edit();
            query.SetFieldValue(QStringLiteral("NKOL"), store::Value::number(after));
            query.Post();
        }
    } catch (...) {
        query.Cancel();
        journal.takeBackTo(mark);
        throw;
    }
    // A journal that refuses its record takes the change it describes back with it.
    store::commitWithJournal(journal, lock);
    journal.release();
    lock.release();
    return {true, QStringLiteral("Сторно выполнено: принято было %1, стало %2.")
                      .arg(quantityText(before, format), quantityText(after, format))};
}

} // namespace receipts
