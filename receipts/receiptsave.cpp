#include "receipts/receiptsave.h"

#include "platform/textgrid.h"
#include "receipts/acceptance.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/errors.h"
#include "store/tables.h"

#include <map>
#include <optional>
#include <tuple>
#include <variant>

namespace receipts {

namespace {

// A worksheet row whose cells all read as the receipt record needs them.
struct CheckedRow
{
    QString waybill;
    QString product;
    QDate date;
    qint64 outstanding = 0;
    qint64 accepted = 0;
    double workshop = 0;
};

// Product, waybill number, date and storekeeper: what makes a receipt record the one a row
// updates, so that what is accepted from one waybill never moves to another. The product is kept
// without its trailing blanks, since the engine's text equality does not count them.
using ReceiptKey = std::tuple<QString, double, qint64, double>;

// The fields of that key in the receipt table, for the engine's check that a record it writes is
// still the one the save read.
const QStringList receiptKeyFields = {QStringLiteral("NKL"), QStringLiteral("NAKL"),
                                      QStringLiteral("NCHTO"), QStringLiteral("DOST")};

// The row of the search result that a key leads to.
struct FoundRecord
{
    int recNo = 0;
};

std::optional<qint64> readWhole(const QString& text, const store::TextFormat& format)
{
    return store::tryToWholeNumber(store::Value::text(text), format);
}

std::optional<double> readNumber(const QString& text, const store::TextFormat& format)
{
    return store::tryToNumber(store::Value::text(text), format);
}

std::optional<QDate> readDate(const QString& text, const store::TextFormat& format)
{
    return store::tryToDate(store::Value::text(text), format);
}

// Why a row is not stored: the message for the storekeeper, and whether the save ends there (a
// cell that does not read) or goes on with the next row.
struct Refusal
{
    QString message;
    bool stopsSave = true;
};

// Checks every cell of a row that the record takes before anything of it is written.
std::variant<CheckedRow, Refusal> checkRow(const platform::TextGrid& grid, int row,
                                           int waybillWidth, const store::TextFormat& format)
{
    CheckedRow checked;
    checked.waybill = grid.cell(ColWaybill, row);
    checked.product = grid.cell(ColName, row);
    const auto refused = [&](const QString& what, int column, const QString& fault) {
        return Refusal{QStringLiteral("Строка накладной № %1 «%2»: %3 «%4» %5")
                           .arg(checked.waybill.trimmed(), checked.product.trimmed(), what,
                                grid.cell(column, row), fault)};
    };
    const QString notWhole = QStringLiteral("не является целым числом");

    const auto date = readDate(grid.cell(ColDate, row), format);
    if (!date)
        return refused(QStringLiteral("дата"), ColDate, QStringLiteral("не является датой"));
    const auto outstanding = readWhole(grid.cell(ColOutstanding, row), format);
    if (!outstanding)
        return refused(QStringLiteral("сдаваемое количество"), ColOutstanding, notWhole);
    const auto accepted = readWhole(grid.cell(ColAccepted, row), format);
    if (!accepted)
        return refused(QStringLiteral("принятое количество"), ColAccepted, notWhole);
    const auto workshop = readNumber(grid.cell(ColWorkshop, row), format);
    if (!workshop)
        return refused(QStringLiteral("код цеха"), ColWorkshop,
                       QStringLiteral("не является числом"));
    // A longer number would be stored cut, and then counted against another waybill.
    const QString waybill = checked.waybill.trimmed();
    if (waybill.size() > waybillWidth)
        return Refusal{QStringLiteral("Накладная № %1 «%2» не сохранена: поле NAKL таблицы %3 "
                                      "вмещает %4 знака, в нём осталось бы %5")
                           .arg(waybill, checked.product.trimmed(), store::tables::receiptFile)
                           .arg(waybillWidth)
                           .arg(waybill.left(waybillWidth)),
                       false};

    checked.date = *date;
    checked.outstanding = *outstanding;
    checked.accepted = *accepted;
    checked.workshop = *workshop;
    return checked;
}

// The key of a stored record; none for a record whose product, waybill, date or storekeeper is
// of a kind that no worksheet row can equal (a blank date or storekeeper, a waybill that is no
// number).
std::optional<ReceiptKey> keyOf(const store::Value& product, const store::Value& waybill,
                                const store::Value& date, const store::Value& storekeeper,
                                const store::TextFormat& format)
{
    const std::optional<double> number = acceptance::waybillNumber(waybill, format);
    if (product.kind() != store::Value::Kind::Text || !number ||
        date.kind() != store::Value::Kind::Date || storekeeper.kind() != store::Value::Kind::Number)
        return std::nullopt;
    return ReceiptKey{store::toText(product, format), *number, date.dateValue().toJulianDay(),
                      storekeeper.numberValue()};
}

// The search result's rows by what the save looks them up by.
struct ReceiptIndex
{
    // Every key leads to its last record in result order, which is the record the row-by-row
    // search would find.
    std::map<ReceiptKey, FoundRecord> byKey;
    // The rows of each product (its text without trailing blanks), to be read again when the
    // quantity still outstanding on a waybill line is counted.
    QHash<QString, QList<int>> byProduct;

    // One pass over rows from..RecordCount().
    void add(store::TQuery& query, int from, const store::TextFormat& format)
    {
        const int count = query.RecordCount();
        for (int recNo = from; recNo <= count; ++recNo) {
            const store::Value product = query.valueAt(recNo, QStringLiteral("NCHTO"));
            const auto key = keyOf(product, query.valueAt(recNo, QStringLiteral("NAKL")),
                                   query.valueAt(recNo, QStringLiteral("DOST")),
                                   query.valueAt(recNo, QStringLiteral("NKL")), format);
            if (key)
                byKey[*key] = {recNo};
            if (product.kind() == store::Value::Kind::Text)
                byProduct[store::toText(product, format)].append(recNo);
        }
    }
    void rebuild(store::TQuery& query, const store::TextFormat& format)
    {
        byKey.clear();
        byProduct.clear();
        add(query, 1, format);
    }
};

// Under the table's lock, after catching up: what is still outstanding on the row's waybill
// and product now, counting what other copies accepted of it since the worksheet was loaded.
// Every receipt of the product is read again from the file, since another copy's update adds to
// a record in place; a record that its number no longer holds (deleted, or the table packed or
// sorted by another program) makes the index be built again from the file. None when the
// waybill table has no line of the waybill and product.
std::optional<qint64> outstandingNow(store::TQuery& query, ReceiptIndex& index,
                                     const acceptance::HandedOver& handedOver,
                                     const acceptance::WaybillProduct& line,
                                     const store::TextFormat& format)
{
    const std::optional<double> handed = handedOver.of(line);
    if (!handed)
        return std::nullopt;
    while (true) {
        bool deleted = false;
        double accepted = 0;
        for (const int recNo : index.byProduct.value(line.product)) {
            query.SetRecNo(recNo);
            // Read again with the set's key fields, so the record is still of this product.
            if (!query.RereadCurrent()) {
                deleted = true;
                break;
            }
            if (acceptance::waybillNumber(query.FieldByName(QStringLiteral("NAKL")), format) !=
                line.waybill)
                continue;
            accepted = acceptance::addAccepted(
                accepted, store::toNumber(query.FieldByName(QStringLiteral("NKOL")), format),
                format);
        }
        if (!deleted)
            return store::toWholeNumber(
                store::Value::number(acceptance::outstanding(*handed, accepted)), format);
        // Gone from its number: the rows were renumbered, so the index is built again.
        index.rebuild(query, format);
    }
}

void writeFields(store::DataSet& dataSet, const CheckedRow& row, int storekeeper, double accepted,
                 const store::TextFormat& format)
{
    dataSet.SetFieldValue(QStringLiteral("NKL"), store::Value::number(storekeeper));
    dataSet.SetFieldText(QStringLiteral("NCHTO"), row.product);
    dataSet.SetFieldValue(QStringLiteral("DOST"), store::Value::date(row.date));
    dataSet.SetFieldValue(QStringLiteral("KOL"),
                          store::Value::number(static_cast<double>(row.outstanding)));
    dataSet.SetFieldValue(QStringLiteral("NKOL"), store::Value::number(accepted));
    // The two-character field holds the workshop as a number's text: "01" is kept as "1".
    dataSet.SetFieldText(QStringLiteral("CI"),
                         store::toText(store::Value::number(row.workshop), format));
}

// Whatever way the save ends, the shared components are left closed for the next handler (a
// new table name is refused while Table1 is open); an unposted buffer is dropped with them.
struct ClosedOnExit
{
    store::TQuery& query;
    store::TTable& table;
    ~ClosedOnExit()
    {
        table.Close();
        query.Close();
    }
};

// Under the table's lock: updates the record of the row's product, waybill, date and
// storekeeper, or adds one.
void storeRow(const ReceiptSaveComponents& c, ReceiptIndex& index, const CheckedRow& receipt,
              int storekeeper, const store::TextFormat& format)
{
    store::TQuery& query = c.query;
    const std::optional<ReceiptKey> key =
        keyOf(store::Value::text(receipt.product), store::Value::text(receipt.waybill),
              store::Value::date(receipt.date), store::Value::number(storekeeper), format);
    auto found = key ? index.byKey.find(*key) : index.byKey.end();
    if (found != index.byKey.end()) {
        query.SetRecNo(found->second.recNo);
        if (!query.RereadCurrent()) {
            // Gone from its number (deleted, or the table packed or sorted by another program):
            // the rows were renumbered, so the index is rebuilt.
            index.rebuild(query, format);
            found = index.byKey.find(*key);
            if (found != index.byKey.end())
                query.SetRecNo(found->second.recNo);
        }
    }
    const double accepted = static_cast<double>(receipt.accepted);
    if (found != index.byKey.end()) {
        // The record's own quantity as it now stands plus this acceptance; the product's other
        // receipts are records of their own and are not counted into it.
        const double total =
            store::toNumber(query.FieldByName(QStringLiteral("NKOL")), format) + accepted;
        // The record keeps its own waybill number as it was written.
        query.Edit();
        writeFields(query, receipt, storekeeper, total, format);
        query.Post();
    } else {
        if (!c.table.Active())
            c.table.Open();
        c.table.Insert();
        c.table.SetFieldText(QStringLiteral("NAKL"), receipt.waybill);
        writeFields(c.table, receipt, storekeeper, accepted, format);
        c.table.Post();
        // The next row's catch-up brings the new record into the search result.
    }
}

// What every row of one save works with.
struct SaveRun
{
    SaveRun(const ReceiptSaveComponents& c, const platform::Session& s, platform::Feedback& f,
            int storekeeperNumber)
        : components(c), session(s), feedback(f), storekeeper(storekeeperNumber),
          format(s.locale.textFormat()), waybillWidth(c.query.FieldWidth(QStringLiteral("NAKL")))
    {}

    const ReceiptSaveComponents& components;
    const platform::Session& session;
    platform::Feedback& feedback;
    int storekeeper;
    store::TextFormat format;
    ReceiptIndex index;
    int waybillWidth;                                 // of NAKL in the open receipt table
    std::optional<acceptance::HandedOver> handedOver; // read on the first row to store
    // The rows of each waybill and product, found on the first store of one listed twice.
    std::optional<acceptance::RowsOfLines> rowsOfLines;
};

// What came of a row under the table's lock: whether it was stored, and what is outstanding on
// its waybill and product after it; none when the waybill table has no line of them.
struct StoreResult
{
    bool stored = false;
    std::optional<qint64> left;
};

// Other storekeepers' copies may save into the same table at the same time: from the search to
// the post the table is held, and the records added since the save began (by them, or by this
// save through Table1) are read into the search result first, so that a product, waybill, date
// and storekeeper never get a second record, no acceptance of theirs is overwritten and a waybill
// is never accepted beyond what was handed over on it. Stores the row when it fits.
StoreResult storeWithinOutstanding(SaveRun& run, const CheckedRow& receipt,
                                   const std::optional<acceptance::WaybillProduct>& line)
{
    store::TQuery& query = run.components.query;
    const store::TableWriteLock lock = query.LockTable();
    const int known = query.RecordCount();
    const store::DataSet::CaughtUp caught = query.CatchUp();
    if (caught.readAgain)
        run.index.rebuild(query, run.format);
    else if (caught.added > 0)
        run.index.add(query, known + 1, run.format);
    const std::optional<qint64> left =
        line ? outstandingNow(query, run.index, *run.handedOver, *line, run.format) : std::nullopt;
    if (left && !acceptance::mayAccept(double(*left), double(receipt.accepted)))
        return {false, left};
    storeRow(run.components, run.index, receipt, run.storekeeper, run.format);
    return {true, left ? std::optional<qint64>(*left - receipt.accepted) : std::nullopt};
}

// One row with an accepted quantity: checked, counted again and stored, then reported (never
// under the lock). After a store every row of the waybill and product shows what is outstanding
// on them now, and the stored row has its accepted quantity emptied; a row refused because
// another copy accepted of it since the worksheet was loaded keeps its quantity. The kind of
// outcome reported.
platform::Outcome::Kind saveRow(SaveRun& run, platform::TextGrid& grid, int row)
{
    using Kind = platform::Outcome::Kind;
    const auto checked = checkRow(grid, row, run.waybillWidth, run.format);
    if (const auto* refusal = std::get_if<Refusal>(&checked)) {
        const Kind kind = refusal->stopsSave ? Kind::Stopped : Kind::Refused;
        run.feedback.report({row, kind, refusal->message});
        return kind;
    }
    const CheckedRow& receipt = std::get<CheckedRow>(checked);
    if (!run.handedOver)
        run.handedOver = acceptance::HandedOver::read(run.session);
    const std::optional<acceptance::WaybillProduct> line =
        acceptance::waybillProductOf(receipt.waybill, receipt.product, run.format);

    const StoreResult result = storeWithinOutstanding(run, receipt, line);
    if (!result.left) {
        grid.setCell(ColOutstanding, row, QString::number(receipt.outstanding - receipt.accepted));
    } else if (run.handedOver->linesOf(*line) > 1) {
        if (!run.rowsOfLines)
            run.rowsOfLines = acceptance::rowsOfEachWaybillProduct(grid, run.format);
        acceptance::showOutstanding(grid, run.rowsOfLines->value(*line), *result.left);
    } else {
        grid.setCell(ColOutstanding, row, QString::number(*result.left));
    }
    if (!result.stored) {
        run.feedback.report({row, Kind::Refused,
                             QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва\n"
                                            "Накладная № %1, «%2»: ещё не принято %3")
                                 .arg(receipt.waybill.trimmed(), receipt.product.trimmed())
                                 .arg(*result.left)});
        return Kind::Refused;
    }
    grid.setCell(ColAccepted, row, QString());
    run.feedback.report({row, Kind::Stored, QString()});
    return Kind::Stored;
}

} // namespace

void saveReceipts(const ReceiptSaveComponents& components, platform::TextGrid& grid,
                  const Storekeeper& storekeeper, const platform::Session& session,
                  platform::Feedback& feedback)
{
    grid.setColumnCount(worksheetColumns);
    if (!storekeeper.chosen)
        return;

    const QString path = session.programFolder + store::tables::receiptFile;
    store::tables::ensureTable(session.programFolder, store::tables::receiptFile, [&] {
        components.createTable(store::tables::receiptCreateName, store::tables::receiptColumns);
    });

    store::TQuery& query = components.query;
    store::TTable& table = components.table;
    table.Close();
    table.SetTableName(path);
    const ClosedOnExit closed{query, table};

    query.Reopen(receiptScanStatement);
    query.SetKeyFields(receiptKeyFields);

    SaveRun run(components, session, feedback, storekeeper.number);
    run.index.add(query, 1, run.format);
    int stored = 0;
    int refused = 0;
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (grid.cell(ColAccepted, row).isEmpty())
            continue;
        switch (saveRow(run, grid, row)) {
        case platform::Outcome::Kind::Stopped:
            return;
        case platform::Outcome::Kind::Refused:
            ++refused;
            break;
        default:
            ++stored;
            break;
        }
    }

    table.Close();
    query.Close();
    if (stored > 0 || refused == 0)
        feedback.report({platform::Outcome::noRow, platform::Outcome::Kind::Saved, savedMessage});
}

} // namespace receipts
