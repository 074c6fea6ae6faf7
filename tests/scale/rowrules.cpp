/*
 * Fills grids from the waybill and receipt tables and writes entered rows back, comparing records
 * one by one. The two worksheet loaders share one row filler, which gets the accepted sum from a
 * callback that scans query2 while query1 stands on the current line. Saving receipts reads the
 * columns the filler writes, so a worksheet is loaded and quantities entered before it. The
 * datasets belong to the caller and are closed and given a new statement or table name before use,
 * so their earlier contents do not matter.
 */
#include "tests/scale/rowrules.h"

#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"

namespace rowrules {

namespace {

using store::Value;

QString field(const store::DataSet& set, const char* name)
{
    return set.FieldText(QString::fromLatin1(name));
}

Value value(const store::DataSet& set, const char* name)
{
    return set.FieldByName(QString::fromLatin1(name));
}

// The sum of NKOL over the receipt scan's records that pass, rounded after each addition; the
// scan goes back to its first record afterwards.
template <typename Pass>
qint64 scanSum(store::TQuery& scan, const store::TextFormat& format, Pass pass)
{
    // The sum is whole after every step, so fractions do not build up across records: 2.4 and 2.4
    // give 2 and then 4, while rounding 4.8 once would give 5. pass takes no argument and judges
    // the record the scan stands on, so it has to read the same dataset as scan.
    qint64 sum = 0;
    if (!scan.Active())
        return 0;
    for (scan.First(); !scan.Eof(); scan.Next()) {
        if (pass())
            sum = store::toWholeNumber(
                Value::number(double(sum) + store::toNumber(value(scan, "NKOL"), format)), format);
    }
    scan.First();
    return sum;
}

// Leaves query2 closed when the program folder has no receipt table; scanSum then returns 0,
// meaning nothing accepted yet.
void openReceiptScan(store::TQuery& query2, const platform::Session& session)
{
    query2.Close();
    query2.SQL.Clear();
    query2.SQL.Add(QStringLiteral("Select * from ") + store::tables::receiptRef);
    if (receipts::receiptTableExists(session.programFolder))
        query2.Open();
}

// query1 must already be open. Row 0 is the header, so three lines give four grid rows and data
// starts at row 1. Column 5 is not written.
template <typename SumOf>
void fillRows(store::TQuery& query1, platform::TextGrid& grid, const platform::Session& session,
              SumOf sumOf)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setRowCount(query1.RecordCount() + 1);
    int row = 1;
    for (query1.First(); !query1.Eof(); query1.Next(), ++row) {
        const qint64 accepted = sumOf();
        grid.setCell(0, row, field(query1, "NAKL"));
        grid.setCell(1, row, field(query1, "NCHTO"));
        grid.setCell(2, row, session.locale.todayText());
        // The line's own quantity first; then every line of its waybill and product, itself
        // included, hands over its quantity.
        store::toNumber(value(query1, "KOL"), format);
        double handedOver = 0;
        // Other records are read by number, counted from 1, so query1 keeps its place for the
        // outer loop and for the callback.
        for (int other = 1; other <= query1.RecordCount(); ++other) {
            const auto otherValue = [&](const char* name) {
                return query1.valueAt(other, QString::fromLatin1(name));
            };
            if (store::valuesEqual(otherValue("NCHTO"), value(query1, "NCHTO"), format) &&
                store::valuesEqual(otherValue("NAKL"), value(query1, "NAKL"), format))
                handedOver += store::toNumber(otherValue("KOL"), format);
        }
        // Lines that share waybill and product show the same figure. With quantities 4 and 6 and
        // an accepted sum of 3, both rows get 10 - 3 = 7.
        grid.setCell(3, row, store::toText(Value::number(handedOver - double(accepted)), format));
        // An empty cell here means nothing entered; saveReceipts passes over such rows.
        grid.setCell(4, row, QString());
        grid.setCell(6, row, field(query1, "CI"));
    }
}

// A text field's text as Locate compares it: without trailing blanks and padding zeros.
QString trimmedText(const Value& v)
{
    if (v.kind() != Value::Kind::Text)
        return {};
    QString t = v.textValue();
    while (!t.isEmpty() && (t.back() == QLatin1Char(' ') || t.back() == QChar(0)))
        t.chop(1);
    return t;
}

// Locate by scan: the first row whose field equals text (or begins with it).
bool locateByScan(store::DataSet& set, const QString& text, bool partialKey)
{
    QString key = text;
    // For a whole match both sides lose trailing blanks, so padding makes no difference. A partial
    // key keeps its blanks, and an empty partial key matches the first text record.
    if (!partialKey) {
        while (key.endsWith(QLatin1Char(' ')))
            key.chop(1);
    }
    // The set moves only on a match; after a failed search it stands where it stood. Among
    // duplicates the lowest record number wins.
    for (int recNo = 1; recNo <= set.RecordCount(); ++recNo) {
        const Value v = set.valueAt(recNo, QStringLiteral("NCHTO"));
        if (v.kind() != Value::Kind::Text)
            continue;
        const QString t = trimmedText(v);
        if (partialKey ? t.startsWith(key) : t == key) {
            set.SetRecNo(recNo);
            return true;
        }
    }
    return false;
}

} // namespace

void loadWorksheet(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                   const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(receipts::worksheetColumns);
    openReceiptScan(query2, session);
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(QStringLiteral("Select CI, NCHTO, KOL, NAKL from ") + store::tables::waybillRef);
    query1.Open();
    fillRows(query1, grid, session, [&] {
        return scanSum(query2, format, [&] {
            return store::valuesEqual(value(query2, "NCHTO"), value(query1, "NCHTO"), format) &&
                   store::valuesEqual(value(query2, "NAKL"), value(query1, "NAKL"), format);
        });
    });
    query1.Close();
}

void searchWaybills(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                    const receipts::WaybillRange& range, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(receipts::worksheetColumns);
    openReceiptScan(query2, session);
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(QStringLiteral("select NCHTO, KOL, NAKL, CI from ") + store::tables::waybillRef +
                   QStringLiteral(" where CI = :ci and NAKL >= :lo and NAKL <= :hi"));
    query1.SetParamText(QStringLiteral("ci"), range.workshop);
    // Both bounds are inclusive and become whole numbers: 100 and 105 take waybills 100 to 105. A
    // lower bound above the upper one selects nothing.
    query1.SetParamNumber(QStringLiteral("lo"),
                          double(store::toWholeNumber(Value::text(range.lower), format)));
    query1.SetParamNumber(QStringLiteral("hi"),
                          double(store::toWholeNumber(Value::text(range.upper), format)));
    query1.Open();
    query1.First();
    // With no line found the grid keeps one blank data row under the header; fillRows would have
    // set the row count to 1, the header alone.
    if (query1.Eof()) {
        grid.setRowCount(2);
        for (int column = 0; column <= 4; ++column)
            grid.setCell(column, 1, QString());
        query1.Close();
        return;
    }
    fillRows(query1, grid, session, [&] {
        return scanSum(query2, format, [&] {
            return store::valuesEqual(value(query2, "NCHTO"), value(query1, "NCHTO"), format) &&
                   store::valuesEqual(value(query2, "NAKL"), value(query1, "NAKL"), format);
        });
    });
    query1.Close();
}

void showAcceptedView(store::TQuery& query1, store::TQuery& query2, store::TTable& table1,
                      platform::TextGrid& grid, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(receipts::acceptedViewColumns);
    grid.setColumnWidth(7, 84);
    grid.setCell(7, 0, QStringLiteral("Сумма прихода"));
    openReceiptScan(query2, session);
    table1.Close();
    table1.SetTableName(session.programFolder + store::tables::waybillFile);
    table1.Open();
    query1.Close();
    query1.SQL.Clear();
    // The receipt table is read through two datasets: query1 walks the rows to show while query2
    // is rescanned for each of them. One dataset could not do both, since scanSum moves the
    // cursor.
    query1.SQL.Add(QStringLiteral("Select * from ") + store::tables::receiptRef);
    const bool have = receipts::receiptTableExists(session.programFolder);
    if (have)
        query1.Open();
    grid.setRowCount((have ? query1.RecordCount() : 0) + 1);
    int row = 1;
    // Without the receipt table query1 stays closed, so neither First nor Eof is called on it;
    // void() only gives the other branch a matching type.
    for (have ? query1.First() : void(); have && !query1.Eof(); query1.Next(), ++row) {
        // Only the product is compared, so the total covers its receipts on all waybills and
        // repeats on each of its rows. Receipts of 3 and 4 with OCN 2.5 put 17.5 in column 7 of
        // both.
        const qint64 total = scanSum(query2, format, [&] {
            return store::valuesEqual(value(query2, "NCHTO"), value(query1, "NCHTO"), format);
        });
        grid.setCell(0, row, field(query1, "NAKL"));
        grid.setCell(1, row, field(query1, "NCHTO"));
        grid.setCell(2, row, field(query1, "DOST"));
        grid.setCell(4, row, field(query1, "NKOL"));
        grid.setCell(5, row, field(query1, "NKL"));
        grid.setCell(6, row, field(query1, "CI"));
        // A prefix match: the first waybill line whose product begins with the cell's text
        // supplies KOL and OCN. Columns 3 and 7 are written only when one is found.
        if (locateByScan(table1, grid.cell(1, row), true)) {
            grid.setCell(3, row, field(table1, "KOL"));
            grid.setCell(7, row,
                         store::toText(Value::number(double(total) *
                                                     store::toNumber(value(table1, "OCN"), format)),
                                       format));
        }
    }
    query1.Close();
    table1.Close();
}

void saveReceipts(store::TQuery& query, store::TTable& table, platform::TextGrid& grid,
                  int storekeeper, platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(receipts::worksheetColumns);
    table.Close();
    table.SetTableName(session.programFolder + store::tables::receiptFile);
    query.Close();
    query.SQL.Clear();
    query.SQL.Add(QStringLiteral("Select * from ") + store::tables::receiptRef);
    // Opened without a check, so the receipt table has to exist. The other dataset, table, stays
    // closed until a new record is needed.
    query.Open();
    int tableBase = 0; // the records table1 held when opened; those after it are this save's
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (grid.cell(4, row).isEmpty())
            continue;
        const QString product = grid.cell(1, row);
        const QDate date = store::toDate(Value::text(grid.cell(2, row)), format);
        const qint64 outstanding = store::toWholeNumber(Value::text(grid.cell(3, row)), format);
        const qint64 accepted = store::toWholeNumber(Value::text(grid.cell(4, row)), format);
        const double workshop = store::toNumber(Value::text(grid.cell(6, row)), format);
        // The last record of the product, waybill, date and storekeeper: the search result
        // first, then the records this save has added. The waybill compares as a number.
        const Value waybill =
            Value::number(store::toNumber(Value::text(grid.cell(0, row)), format));
        store::DataSet* found = nullptr;
        int foundRecNo = 0;
        // The loop runs on after a match, so a later record replaces an earlier one, and a match
        // in table overrides one in query. A closed set is skipped through Active().
        const auto search = [&](store::DataSet& set, int from) {
            for (int recNo = from; set.Active() && recNo <= set.RecordCount(); ++recNo) {
                if (store::valuesEqual(set.valueAt(recNo, QStringLiteral("NCHTO")),
                                       Value::text(product), format) &&
                    store::valuesEqual(set.valueAt(recNo, QStringLiteral("NAKL")), waybill,
                                       format) &&
                    store::valuesEqual(set.valueAt(recNo, QStringLiteral("DOST")),
                                       Value::date(date), format) &&
                    store::valuesEqual(set.valueAt(recNo, QStringLiteral("NKL")),
                                       Value::number(storekeeper), format)) {
                    found = &set;
                    foundRecNo = recNo;
                }
            }
        };
        search(query, 1);
        // If the table held 40 records when opened, tableBase is 40 and this search starts at
        // record 41, the first one added.
        search(table, tableBase + 1);
        double total = double(accepted);
        store::DataSet* target = &table;
        // A matching receipt is added to, not replaced: 7 stored and 5 entered give 12. The edit
        // goes through whichever set held the match.
        if (found) {
            total += store::toNumber(found->valueAt(foundRecNo, QStringLiteral("NKOL")), format);
            found->SetRecNo(foundRecNo);
            found->Edit();
            target = found;
        } else {
            if (!table.Active()) {
                table.Open();
                tableBase = table.RecordCount();
            }
            table.Insert();
            // Written only for a new record. An edited one already matched by waybill number and
            // keeps the text it was stored with.
            table.SetFieldText(QStringLiteral("NAKL"), grid.cell(0, row));
        }
        target->SetFieldValue(QStringLiteral("NKL"), Value::number(storekeeper));
        target->SetFieldText(QStringLiteral("NCHTO"), product);
        target->SetFieldValue(QStringLiteral("DOST"), Value::date(date));
        // KOL takes the outstanding quantity from before this entry, while the grid gets the
        // reduced one. With 20 outstanding and 5 entered, KOL is 20 and the cell shows 15.
        target->SetFieldValue(QStringLiteral("KOL"), Value::number(double(outstanding)));
        target->SetFieldValue(QStringLiteral("NKOL"), Value::number(total));
        target->SetFieldText(QStringLiteral("CI"), store::toText(Value::number(workshop), format));
        target->Post();
        grid.setCell(3, row, QString::number(outstanding - accepted));
        // Clearing the entry keeps a second save from adding the same quantity again.
        grid.setCell(4, row, QString());
    }
    table.Close();
    query.Close();
    session.dialogs->message(QStringLiteral("Данные сохранены на диск."));
}

void saveBalances(store::TQuery& query, store::TTable& table, const platform::TextGrid& grid,
                  const QString& dateText, const QString& catalogTableRef,
                  platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    table.Close();
    table.SetTableName(session.programFolder + store::tables::balanceFile);
    table.Open();
    // Row 0 is data here, unlike in the worksheet grids.
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QString card = grid.cell(0, row);
        const QString name = grid.cell(1, row);
        const QString quantity = grid.cell(4, row);
        const QString storekeeper = grid.cell(5, row);
        // The name in column 1 is not counted, so a row holding just a name is skipped without a
        // message.
        const int entered =
            int(!quantity.isEmpty()) + int(!storekeeper.isEmpty()) + int(!card.isEmpty());
        if (entered == 0)
            continue;
        // With two of the three filled exactly one is missing, so the chain can name it and its
        // last branch can only be the card. Later rows are still handled.
        if (entered < 3) {
            session.dialogs->message(
                entered == 1 ? QStringLiteral("Вы не ввели некоторые поля!")
                : quantity.isEmpty() ? QStringLiteral("Вы не ввели количество!")
                : storekeeper.isEmpty() ? QStringLiteral("Вы не выбрали кладовщика!")
                                        : QStringLiteral("Вы не ввели № карты!"));
            continue;
        }
        query.Close();
        query.SQL.Clear();
        query.SQL.Add(QStringLiteral("select * from ") + catalogTableRef +
                      QStringLiteral(" where NCHTO = :name"));
        query.SetParamText(QStringLiteral("name"), name);
        query.Open();
        query.First();
        // The whole name has to match, and only the first such record is considered, both for the
        // comparison below and for the update.
        const bool found = locateByScan(table, name, false);
        if (found && store::valuesEqual(value(table, "DOST"), Value::text(dateText), format) &&
            store::valuesEqual(value(table, "NKL"), Value::text(storekeeper), format) &&
            store::valuesEqual(value(table, "OST"), Value::text(quantity), format)) {
            session.dialogs->message(QStringLiteral("Введенные данные для записи ") + name +
                                     QStringLiteral(" имеются в базе OSGP.dbf"));
            continue;
        }
        // The count an update replaces is named in its message, with the new one.
        const Value before = found ? value(table, "OST") : Value();
        if (found)
            table.Edit();
        else
            table.Insert();
        table.SetFieldText(QStringLiteral("NKART"), card);
        table.SetFieldText(QStringLiteral("DOST"), dateText);
        for (const char* f : {"CHTO", "NCHTO", "OCN", "VES", "EI"})
            table.SetFieldValue(QString::fromLatin1(f), value(query, f));
        table.SetFieldText(QStringLiteral("NKL"), storekeeper);
        table.SetFieldText(QStringLiteral("NSKL"), QStringLiteral("72"));
        table.SetFieldText(QStringLiteral("OST"), quantity);
        for (const char* f : {"CI", "KZK"})
            table.SetFieldValue(QString::fromLatin1(f), value(query, f));
        const Value after = value(table, "OST");
        table.Post();
        QString message = QStringLiteral("Данные сохранены на диск.");
        // A count of 10 replaced by 12 is named; 10 saved again under a new date gives only the
        // plain message.
        if (before.kind() == Value::Kind::Number && before.numberValue() != after.numberValue())
            message += QStringLiteral(" Прежний остаток %1 заменён на %2.")
                           .arg(store::toText(before, format), store::toText(after, format));
        session.dialogs->message(message);
    }
    table.Close();
}

} // namespace rowrules
