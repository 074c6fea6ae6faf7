#include "receipts/receiptsave.h"

#include "platform/textgrid.h"
#include "receipts/acceptance.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/errors.h"
#include "store/journal.h"
#include "store/keyedrows.h"
#include "store/tables.h"
#include "store/text.h"

#include <QElapsedTimer>
#include <QSet>

#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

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
// updates. Its fields in the receipt table, for the engine's check that a record it writes is
// still the one the save read.
const QStringList receiptKeyFields = {QStringLiteral("NKL"), QStringLiteral("NAKL"),
                                      QStringLiteral("NCHTO"), QStringLiteral("DOST")};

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
// The outstanding quantity is read from outstandingText, what the row shows once the rows
// before it are stored.
std::variant<CheckedRow, Refusal> checkRow(const platform::TextGrid& grid, int row,
                                           const QString& outstandingText, int waybillWidth,
                                           const store::TextFormat& format)
{
    CheckedRow checked;
    checked.waybill = grid.cell(ColWaybill, row);
    checked.product = grid.cell(ColName, row);
    const auto cell = [&](int column) {
        return column == ColOutstanding ? outstandingText : grid.cell(column, row);
    };
    const auto refused = [&](const QString& what, int column, const QString& fault) {
        return Refusal{QStringLiteral("Строка накладной № %1 «%2»: %3 «%4» %5")
                           .arg(checked.waybill.trimmed(), checked.product.trimmed(), what,
                                cell(column), fault)};
    };
    const QString notWhole = QStringLiteral("не является целым числом");

    const auto date = readDate(cell(ColDate), format);
    if (!date)
        return refused(QStringLiteral("дата"), ColDate, QStringLiteral("не является датой"));
    const auto outstanding = readWhole(cell(ColOutstanding), format);
    if (!outstanding)
        return refused(QStringLiteral("сдаваемое количество"), ColOutstanding, notWhole);
    const auto accepted = readWhole(cell(ColAccepted), format);
    if (!accepted)
        return refused(QStringLiteral("принятое количество"), ColAccepted, notWhole);
    const auto workshop = readNumber(cell(ColWorkshop), format);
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

// The receipts of the products a save stores: the rows of the search result that hold each of
// them, read again under the table's lock for every row of the product. Filed once when the save
// begins and then only for the rows a catch-up adds, so that no map of every record is built.
class ProductReceipts
{
public:
    explicit ProductReceipts(const QStringList& products)
        : m_rows(QStringLiteral("NCHTO"), products)
    {}
    // Files the rows from..RecordCount() of the open search result.
    void add(const store::TQuery& query, int from) { m_rows.add(query, from); }
    // Files every row anew when the result read its rows again since (a post that found the
    // table renumbered by another program).
    void followReadings(const store::TQuery& query) { m_rows.followReadings(query); }
    // For a result read again whole: every row numbered anew.
    void fileAgain(const store::TQuery& query)
    {
        m_rows.clear();
        m_rows.add(query);
    }
    // The rows of the product (a grid's text), in result order.
    const QList<int>& rowsOf(const QString& product) const { return m_rows.rowsOf(product); }

private:
    store::RowsByText m_rows;
};

// What the receipts of a row's product hold now, read again from the file under the table's
// lock (another copy's update adds to a record in place): what they accepted from the row's
// waybill, and the record the row updates, the last one in result order of its waybill, date
// and storekeeper, so that what is accepted from one waybill never moves to another.
struct ProductNow
{
    double accepted = 0;
    int recordOfRow = 0; // none: the row adds a record
};

// The waybill's receipts are summed only when the waybill table hands the waybill and product
// over (countAccepted): a quantity that does not convert stops only the rows it counts towards.
// A record that its number no longer holds (deleted, or the table packed or sorted by another
// program) has the result read again, and the product's rows are filed anew.
ProductNow readProductNow(store::TQuery& query, ProductReceipts& receipts,
                          const CheckedRow& receipt, const std::optional<double>& waybill,
                          int storekeeper, bool countAccepted, const store::TextFormat& format)
{
    while (true) {
        receipts.followReadings(query);
        ProductNow now;
        bool renumbered = false;
        for (const int recNo : receipts.rowsOf(receipt.product)) {
            query.SetRecNo(recNo);
            // Read again with the set's key fields, so the record is still of this product.
            if (!query.RereadCurrent()) {
                renumbered = true;
                break;
            }
            if (!waybill || acceptance::waybillNumber(query.FieldByName(QStringLiteral("NAKL")),
                                                      format) != *waybill)
                continue;
            if (countAccepted)
                now.accepted = acceptance::addAccepted(
                    now.accepted,
                    store::toNumber(query.FieldByName(QStringLiteral("NKOL")), format), format);
            const store::Value date = query.FieldByName(QStringLiteral("DOST"));
            const store::Value keeper = query.FieldByName(QStringLiteral("NKL"));
            if (date.kind() == store::Value::Kind::Date && date.dateValue() == receipt.date &&
                keeper.kind() == store::Value::Kind::Number && keeper.numberValue() == storekeeper)
                now.recordOfRow = recNo;
        }
        if (!renumbered)
            return now;
        receipts.fileAgain(query);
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

// Posts the record being edited or added, its journal record appended first: a post that
// fails takes that record back.
void postWithRecord(store::TQuery& query, store::JournalWriter& journal, store::JournalEntry change)
{
    change.table = store::tables::receiptFile;
    change.waybill =
        store::withoutTrailingBlanks(query.FieldText(QStringLiteral("NAKL"))).toString();
    change.product =
        store::withoutTrailingBlanks(query.FieldText(QStringLiteral("NCHTO"))).toString();
    change.date = query.FieldByName(QStringLiteral("DOST")).dateValue();
    change.after = query.FieldByName(QStringLiteral("NKOL")).numberValue();
    const store::TableWriteLock::Mark beforeRow = journal.mark();
    journal.append(change);
    try {
        query.Post();
    } catch (...) {
        journal.takeBackTo(beforeRow);
        throw;
    }
}

// Under the table's lock and the journal's: adds this acceptance to the record of the row's
// product, waybill, date and storekeeper (just read again), or adds a record. Both go through the
// search result, which holds every record of the table: an added record becomes its last row at
// once and is filed with the product's receipts, so that the rows after it find it, and the table
// is not read a second time into Table1 for it.
void storeRow(const ReceiptSaveComponents& c, ProductReceipts& receipts,
              store::JournalWriter& journal, const CheckedRow& receipt, int recordOfRow,
              int storekeeper, const store::TextFormat& format)
{
    store::TQuery& query = c.query;
    const double accepted = static_cast<double>(receipt.accepted);
    store::JournalEntry change;
    change.storekeeper = QString::number(storekeeper);
    if (recordOfRow > 0) {
        query.SetRecNo(recordOfRow);
        // The record's own quantity as it now stands plus this acceptance; the product's other
        // receipts are records of their own and are not counted into it.
        const double stored = store::toNumber(query.FieldByName(QStringLiteral("NKOL")), format);
        // The record keeps its own waybill number as it was written.
        query.Edit();
        writeFields(query, receipt, storekeeper, stored + accepted, format);
        change.operation = store::JournalOperation::Changed;
        change.before = stored;
        postWithRecord(query, journal, change);
        return;
    }
    query.Insert();
    query.SetFieldText(QStringLiteral("NAKL"), receipt.waybill);
    writeFields(query, receipt, storekeeper, accepted, format);
    change.operation = store::JournalOperation::Added;
    postWithRecord(query, journal, change);
    receipts.add(query, query.RecordCount());
}

// What came of a row under the table's lock, held until its batch is committed: the outcome to
// report, and what the grid shows after it.
struct RowDone
{
    platform::Outcome outcome;
    // What is outstanding after the row, shown on the row itself or, for a waybill that lists
    // the product more than once, on every row of the waybill and product. None: unchanged.
    std::optional<qint64> outstanding;
    std::optional<acceptance::WaybillProduct> everyRowOf;
};

// What every row of one save works with.
struct SaveRun
{
    SaveRun(const ReceiptSaveComponents& c, store::JournalWriter& j, platform::TextGrid& g,
            const platform::Session& s, platform::Feedback& f, int storekeeperNumber,
            const QStringList& products)
        : components(c), journal(j), grid(g), session(s), feedback(f),
          storekeeper(storekeeperNumber), format(s.locale.textFormat()), receipts(products)
    {}

    const ReceiptSaveComponents& components;
    store::JournalWriter& journal;
    platform::TextGrid& grid;
    const platform::Session& session;
    platform::Feedback& feedback;
    int storekeeper;
    store::TextFormat format;
    ProductReceipts receipts;
    int waybillWidth = 0;              // of NAKL in the open receipt table
    acceptance::HandedOver handedOver; // of the save's products
    // The rows of each waybill and product, found on the first store of one listed twice.
    std::optional<acceptance::RowsOfLines> rowsOfLines;
    int stored = 0;
    int refused = 0;

    // Within a batch: the outstanding quantities the grid is to show once the batch is
    // committed, which the batch's later rows read instead of their cells.
    QHash<int, QString> outstandingInBatch;
};

// Under the table's lock, as a batch begins: the records other copies appended since the search
// result was opened or last caught up are read into it and filed.
void catchUp(SaveRun& run)
{
    store::TQuery& query = run.components.query;
    const int known = query.RecordCount();
    const store::DataSet::CaughtUp caught = query.CatchUp();
    if (caught.readAgain)
        run.receipts.fileAgain(query);
    else if (caught.added > 0)
        run.receipts.add(query, known + 1);
}

// One row with an accepted quantity, under the table's lock: checked, counted again from the
// file as it is now and stored when it fits. Other storekeepers' copies may save into the same
// table at the same time; holding the table from the re-count to the post means that a product,
// waybill, date and storekeeper never get a second record, no acceptance of theirs is
// overwritten and a waybill is never accepted beyond what was handed over on it. Engine errors
// escape.
RowDone saveRow(SaveRun& run, int row)
{
    using Kind = platform::Outcome::Kind;
    const QString outstandingText =
        run.outstandingInBatch.value(row, run.grid.cell(ColOutstanding, row));
    const auto checked = checkRow(run.grid, row, outstandingText, run.waybillWidth, run.format);
    if (const auto* refusal = std::get_if<Refusal>(&checked))
        return {{row, refusal->stopsSave ? Kind::Stopped : Kind::Refused, refusal->message},
                std::nullopt,
                std::nullopt};
    const CheckedRow& receipt = std::get<CheckedRow>(checked);
    const std::optional<acceptance::WaybillProduct> line =
        acceptance::waybillProductOf(receipt.waybill, receipt.product, run.format);
    const std::optional<double> handed = line ? run.handedOver.of(*line) : std::nullopt;

    const ProductNow now =
        readProductNow(run.components.query, run.receipts, receipt,
                       line ? std::optional<double>(line->waybill) : std::nullopt, run.storekeeper,
                       handed.has_value(), run.format);
    std::optional<qint64> left;
    if (handed)
        left = store::toWholeNumber(
            store::Value::number(acceptance::outstanding(*handed, now.accepted)), run.format);

    RowDone done{{row, Kind::Stored, QString()}, std::nullopt, std::nullopt};
    if (left && !acceptance::mayAccept(double(*left), double(receipt.accepted))) {
        // Another copy accepted of it since the worksheet was loaded: the row keeps its quantity.
        done.outcome = {row, Kind::Refused,
                        QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва\n"
                                       "Накладная № %1, «%2»: ещё не принято %3")
                            .arg(receipt.waybill.trimmed(), receipt.product.trimmed())
                            .arg(*left)};
    } else {
        storeRow(run.components, run.receipts, run.journal, receipt, now.recordOfRow,
                 run.storekeeper, run.format);
        if (left)
            *left -= receipt.accepted;
    }

    if (!left) {
        done.outstanding = receipt.outstanding - receipt.accepted;
        run.outstandingInBatch.insert(row, QString::number(*done.outstanding));
        return done;
    }
    done.outstanding = left;
    if (run.handedOver.linesOf(*line) > 1) {
        if (!run.rowsOfLines)
            run.rowsOfLines = acceptance::rowsOfEachWaybillProduct(run.grid, run.format);
        done.everyRowOf = line;
        for (const int r : run.rowsOfLines->value(*line))
            run.outstandingInBatch.insert(r, QString::number(*left));
    } else {
        run.outstandingInBatch.insert(row, QString::number(*left));
    }
    return done;
}

// Once a batch is committed: each row's outstanding quantity shown and its outcome reported, in
// row order, with no lock held. A stored row has its accepted quantity emptied, so that the same
// acceptance is never stored twice.
void reportBatch(SaveRun& run, const std::vector<RowDone>& batch)
{
    using Kind = platform::Outcome::Kind;
    for (const RowDone& done : batch) {
        const int row = done.outcome.row;
        if (done.everyRowOf)
            acceptance::showOutstanding(run.grid, run.rowsOfLines->value(*done.everyRowOf),
                                        *done.outstanding);
        else if (done.outstanding)
            run.grid.setCell(ColOutstanding, row, QString::number(*done.outstanding));
        if (done.outcome.kind == Kind::Stored) {
            run.grid.setCell(ColAccepted, row, QString());
            ++run.stored;
        } else if (done.outcome.kind == Kind::Refused) {
            ++run.refused;
        }
        run.feedback.report(done.outcome);
    }
}

// How a batch ended.
enum class BatchEnd
{
    Full,      // rows are left for the next batch
    LastRow,   // every row is done
    RowStops,  // a cell that does not read ends the save
    StopAsked, // the storekeeper asked to stop
};

// The rows from rows[next] on, under one hold of the table's lock and then the journal's, until
// the batch is full: then the batch's journal records and what it wrote are committed, in that
// order, and the locks released, and only then the batch's rows are shown and reported. An
// engine error at a row ends the save there: the rows before it are committed and reported, then
// the error escapes. A journal that cannot be held or committed ends the save with nothing of
// the batch kept or reported.
BatchEnd saveBatch(SaveRun& run, const QList<int>& rows, int& next, platform::Progress& progress)
{
    store::TQuery& query = run.components.query;
    const store::SaveBatching limits = store::saveBatching();
    std::vector<RowDone> batch;
    BatchEnd end = BatchEnd::Full;
    std::exception_ptr error;
    {
        store::TableWriteLock lock = query.LockTable();
        // Always after the table's lock: two copies never wait on each other crosswise.
        run.journal.hold();
        QElapsedTimer held;
        held.start();
        run.outstandingInBatch.clear();
        catchUp(run);
        try {
            while (next < rows.size()) {
                batch.push_back(saveRow(run, rows[next]));
                ++next;
                if (batch.back().outcome.kind == platform::Outcome::Kind::Stopped) {
                    end = BatchEnd::RowStops;
                    break;
                }
                const bool goOn = progress.advance(next);
                if (next == rows.size()) {
                    end = BatchEnd::LastRow;
                    break;
                }
                if (!goOn) {
                    end = BatchEnd::StopAsked;
                    break;
                }
                if (int(batch.size()) >= limits.rows || held.elapsed() >= limits.milliseconds)
                    break;
            }
        } catch (...) {
            error = std::current_exception();
            query.Cancel();
        }
        // On disk, the journal first, before anything of the batch is shown or reported; a commit
        // the disk refuses takes the whole batch back and escapes, and none of it is reported.
        store::commitWithJournal(run.journal, lock);
        run.journal.release();
        lock.release();
    }
    reportBatch(run, batch);
    if (error)
        std::rethrow_exception(error);
    return end;
}

// The grid rows with an accepted quantity, the rows the save tries.
QList<int> rowsWithQuantity(const platform::TextGrid& grid)
{
    QList<int> rows;
    for (int row = 1; row < grid.rowCount(); ++row) {
        if (!grid.cell(ColAccepted, row).isEmpty())
            rows.append(row);
    }
    return rows;
}

// The products of those rows, each once.
QStringList productsOf(const platform::TextGrid& grid, const QList<int>& rows)
{
    QSet<QString> seen;
    QStringList products;
    for (const int row : rows) {
        const QString product = grid.cell(ColName, row);
        if (!seen.contains(product)) {
            seen.insert(product);
            products.append(product);
        }
    }
    return products;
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
    // Every record the save writes gets its journal record: a journal that cannot be made or
    // opened stops the save before anything is written.
    store::JournalWriter journal(session.programFolder, [&] {
        components.createTable(store::tables::journalCreateName, store::tables::journalColumns);
    });

    const QList<int> rows = rowsWithQuantity(grid);
    const QStringList products = productsOf(grid, rows);
    SaveRun run(components, journal, grid, session, feedback, storekeeper.number, products);
    // The tables are read under the save's progress already: on large tables that takes
    // seconds, and the storekeeper sees what is being done and may stop before any row.
    std::unique_ptr<platform::Progress> progress =
        rows.isEmpty() ? std::make_unique<platform::SilentProgress>()
                       : session.dialogs->progress(
                             QStringLiteral("Сохранение прихода: чтение накладных и приёмок"),
                             rows.size(), true);
    bool stopAsked = false;
    // Read before the receipt table, so that the two tables are not held in memory at once.
    if (!rows.isEmpty()) {
        run.handedOver = acceptance::HandedOver::read(session, products);
        stopAsked = !progress->advance(0);
    }
    query.Reopen(receiptScanStatement);
    query.SetKeyFields(receiptKeyFields);
    run.waybillWidth = query.FieldWidth(QStringLiteral("NAKL"));

    int next = 0; // the rows gone through
    if (!rows.isEmpty() && !stopAsked) {
        stopAsked = !progress->advance(0);
        run.receipts.add(query, 1);
        progress->setText(QStringLiteral("Сохранение прихода"));
        stopAsked = stopAsked || !progress->advance(0);
        while (next < rows.size() && !stopAsked) {
            const BatchEnd end = saveBatch(run, rows, next, *progress);
            if (end == BatchEnd::RowStops)
                return;
            stopAsked = end == BatchEnd::StopAsked;
            progress->setText(QStringLiteral("Сохранение прихода: сохранено %1 строк из %2")
                                  .arg(run.stored)
                                  .arg(rows.size()));
        }
    }

    progress.reset();
    table.Close();
    query.Close();
    // The progress has ended: what the save says last is shown on its own.
    if (stopAsked)
        feedback.report({platform::Outcome::noRow, platform::Outcome::Kind::Stopped,
                         platform::savingStoppedMessage(next, rows.size())});
    else if (run.stored > 0 || run.refused == 0)
        feedback.report({platform::Outcome::noRow, platform::Outcome::Kind::Saved, savedMessage});
}

} // namespace receipts
