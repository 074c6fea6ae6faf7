#include "balance/balancesave.h"

#include "store/conversions.h"
#include "store/errors.h"
#include "store/journal.h"
#include "store/keyedrows.h"
#include "store/tables.h"
#include "store/text.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace balance {

namespace {

const QString cardMissing = QStringLiteral("Вы не ввели № карты!");
const QString quantityMissing = QStringLiteral("Вы не ввели количество!");
const QString storekeeperMissing = QStringLiteral("Вы не выбрали кладовщика!");
const QString someMissing = QStringLiteral("Вы не ввели некоторые поля!");
const QString saved = QStringLiteral("Данные сохранены на диск.");

enum class RowKind
{
    Empty,
    Incomplete,
    Complete
};

// Which of the three entries a row lacks decides its message; any text counts as entered,
// the four blanks of an untouched card editor too.
RowKind classify(const QString& quantity, const QString& storekeeper, const QString& card,
                 QString& message)
{
    const bool q = !quantity.isEmpty();
    const bool k = !storekeeper.isEmpty();
    const bool c = !card.isEmpty();
    const int entered = int(q) + int(k) + int(c);
    if (entered == 0)
        return RowKind::Empty;
    if (entered == 3)
        return RowKind::Complete;
    if (entered == 2)
        message = !q ? quantityMissing : !k ? storekeeperMissing : cardMissing;
    else
        message = someMissing;
    return RowKind::Incomplete;
}

// Puts the catalogue record of name current in the query. A product that has left the
// catalogue since the grid was listed is named in the error instead of failing on an empty
// result.
void lookUpCatalogue(store::TQuery& query, const QString& catalogTableRef, const QString& name)
{
    query.Reopen(QStringLiteral("select * from ") + catalogTableRef +
                     QStringLiteral(" where NCHTO = :name"),
                 {{QStringLiteral("name"), store::Value::text(name)}});
    if (query.Eof())
        throw store::Error(QStringLiteral("Изделие «%1» не найдено в каталоге %2")
                               .arg(name, store::tables::catalogFile));
}

// The catalogue records of the names a save stores, found in one pass over the catalogue file on
// its first complete row instead of one statement per row, and without holding the catalogue in
// memory: the record a name leads to is the first whose NCHTO equals it, as the row's own
// statement would find it, read from the file when its row comes. When the save ends, Query1 is
// left on the last row's own statement, as if every row had run it.
class CatalogueIndex
{
public:
    CatalogueIndex(store::TQuery& query, const QString& catalogTableRef, const QStringList& names)
        : m_query(query), m_ref(catalogTableRef), m_rows(QStringLiteral("NCHTO"), names)
    {}

    // Finds the catalogue record of name (the error of lookUpCatalogue when none), whose fields
    // value() then reads.
    void lookUp(const QString& name)
    {
        m_lastName = name;
        if (!m_built) {
            // The first name's own statement opens the catalogue, reading its header alone;
            // the names' records are then found in one pass over the file.
            lookUpCatalogue(m_query, m_ref, name);
            m_rows.addRecordsOf(m_query.resultTable());
            m_built = true;
        }
        m_record = recordOf(name);
        if (m_record.isEmpty())
            lookUpCatalogue(m_query, m_ref, name); // the statement itself, and its error
    }

    // A field of the record found last.
    store::Value value(const QString& field) const
    {
        if (m_record.isEmpty())
            return m_query.FieldByName(field);
        const store::DbfTable& table = m_query.resultTable();
        return table.fieldValue(QByteArrayView(m_record), m_query.resultField(field));
    }

    // Leaves the query on the last looked-up name's own statement.
    void finish()
    {
        if (m_built && !m_lastName.isNull())
            lookUpCatalogue(m_query, m_ref, m_lastName);
    }

private:
    // The record of name as the file holds it now; empty when none was found, or when another
    // program has rewritten the catalogue since it was read so that its number no longer holds
    // it (the statement then looks it up).
    QByteArray recordOf(const QString& name) const
    {
        const QList<int>& recnos = m_rows.rowsOf(name);
        if (recnos.isEmpty())
            return {};
        const store::DbfTable& table = m_query.resultTable();
        QByteArray record = table.recordInFile(recnos.first());
        if (record.isEmpty() || record.front() == '*')
            return {};
        const store::Value stored =
            table.fieldValue(QByteArrayView(record), m_query.resultField(QStringLiteral("NCHTO")));
        if (stored.kind() != store::Value::Kind::Text ||
            store::withoutTrailingBlanks(stored.textValue()) != store::withoutTrailingBlanks(name))
            return {};
        return record;
    }

    store::TQuery& m_query;
    QString m_ref;
    store::RowsByText m_rows;
    bool m_built = false;
    QString m_lastName;
    QByteArray m_record; // the record found last; empty: the query's current one
};

// The balance table's rows of the names a save stores, so that a name is found as Locate finds
// it (the first record in table order whose NCHTO equals it) without an index of every record.
// Kept up to date under the lock: the rows another copy appended are filed when the batch
// catches up, the rows this save adds when they are posted, and all of them anew when the
// table's rows were read again.
class BalanceRecords
{
public:
    BalanceRecords(store::TTable& table, const QStringList& storedNames)
        : m_table(table), m_rows(QStringLiteral("NCHTO"), storedNames)
    {
        m_rows.add(m_table);
    }

    // Brings the table up to the file, under the lock.
    void catchUp()
    {
        const store::DataSet::CaughtUp caught = m_table.CatchUp();
        if (caught.readAgain)
            fileAnew();
        else if (caught.added > 0)
            m_rows.add(m_table, m_table.RecordCount() - caught.added + 1);
    }

    // Makes the record of storedName current, read again from the file: another copy may have
    // changed it, and another program may have packed or sorted the table while a message
    // waited, so that its number holds another product's record; the rows are then read again
    // and the name looked up anew. False when the table holds no record of it.
    bool find(const QString& storedName)
    {
        for (;;) {
            // A post that found the table renumbered by another program read the rows again.
            m_rows.followReadings(m_table);
            const QList<int>& rows = m_rows.rowsOf(storedName);
            if (rows.isEmpty())
                return false;
            m_table.SetRecNo(rows.first());
            if (m_table.RereadCurrent())
                return true;
            fileAnew(); // the rows after a record gone have moved up
        }
    }

    // Files the record just inserted, the set's last row.
    void inserted() { m_rows.add(m_table, m_table.RecordCount()); }

private:
    void fileAnew()
    {
        m_rows.clear();
        m_rows.add(m_table);
    }

    store::TTable& m_table;
    store::RowsByText m_rows;
};

// The created file gives OST room for a sign, so the engine alone would take six digits;
// checked before the record is touched so that nothing of the row is written.
void checkQuantityFits(const QString& quantity, const QString& name,
                       const store::TextFormat& format)
{
    const double value = store::toNumber(store::Value::text(quantity), format);
    if (value > maxQuantity || value < -maxQuantity)
        throw store::ConversionError(
            QStringLiteral("Количество %1 для «%2» не помещается в поле OST (не более %3)")
                .arg(quantity.trimmed(), name, QString::number(qint64(maxQuantity))));
}

bool sameAsStored(const store::TTable& table, const QString& dateText, const QString& storekeeper,
                  const QString& quantity, const store::TextFormat& format)
{
    using store::Value;
    return store::valuesEqual(table.FieldByName(QStringLiteral("DOST")), Value::text(dateText),
                              format) &&
           store::valuesEqual(table.FieldByName(QStringLiteral("NKL")), Value::text(storekeeper),
                              format) &&
           store::valuesEqual(table.FieldByName(QStringLiteral("OST")), Value::text(quantity),
                              format);
}

// A grid row with an entry, as the save reads it before the first row is written.
struct EnteredRow
{
    int row = 0;
    QString card, name, quantity, storekeeper;
    RowKind kind = RowKind::Empty;
    QString message; // what an incomplete row lacks
};

std::vector<EnteredRow> enteredRows(const platform::TextGrid& grid)
{
    std::vector<EnteredRow> rows;
    for (int row = 0; row < grid.rowCount(); ++row) {
        EnteredRow r;
        r.row = row;
        r.card = grid.cell(0, row);
        r.name = grid.cell(1, row);
        r.quantity = grid.cell(4, row);
        r.storekeeper = grid.cell(5, row);
        r.kind = classify(r.quantity, r.storekeeper, r.card, r.message);
        if (r.kind != RowKind::Empty)
            rows.push_back(std::move(r));
    }
    return rows;
}

// The quantity of a balance record as a number; none when OST is blank.
std::optional<double> quantityOf(const store::TTable& table)
{
    const store::Value ost = table.FieldByName(QStringLiteral("OST"));
    if (ost.kind() != store::Value::Kind::Number)
        return std::nullopt;
    return ost.numberValue();
}

// Writes the balance of one complete row whose catalogue record has been looked up, under the
// batch's lock and the journal's; its outcome. The row's journal record is appended before the
// record is posted, and taken back when the post fails.
platform::Outcome saveRow(const BalanceSaveComponents& c, const EnteredRow& r,
                          const QString& dateText, const CatalogueIndex& catalogue,
                          BalanceRecords& records, store::JournalWriter& journal,
                          const store::TextFormat& format)
{
    using Kind = platform::Outcome::Kind;
    // A catalogue name longer than the balance table's NCHTO is stored cut to its width, and is
    // found again by what was stored, so that each save does not add another record.
    const bool found = records.find(r.name.left(c.table.FieldWidth(QStringLiteral("NCHTO"))));
    if (found && sameAsStored(c.table, dateText, r.storekeeper, r.quantity, format))
        return {r.row, Kind::AlreadyStored,
                QStringLiteral("Введенные данные для записи ") + r.name +
                    QStringLiteral(" имеются в базе OSGP.dbf")};
    checkQuantityFits(r.quantity, r.name, format);

    store::JournalEntry change;
    change.table = store::tables::balanceFile;
    change.storekeeper = r.storekeeper;
    if (found) {
        change.operation = store::JournalOperation::Changed;
        change.before = quantityOf(c.table);
    }
    if (found)
        c.table.Edit();
    else
        c.table.Insert();
    const auto fromCatalogue = [&](const QString& field) {
        // Values go over as they are, so that a blank price or weight stays blank.
        c.table.SetFieldValue(field, catalogue.value(field));
    };
    c.table.SetFieldText(QStringLiteral("NKART"), r.card);
    c.table.SetFieldText(QStringLiteral("DOST"), dateText);
    fromCatalogue(QStringLiteral("CHTO"));
    fromCatalogue(QStringLiteral("NCHTO"));
    fromCatalogue(QStringLiteral("OCN"));
    fromCatalogue(QStringLiteral("VES"));
    fromCatalogue(QStringLiteral("EI"));
    c.table.SetFieldText(QStringLiteral("NKL"), r.storekeeper);
    c.table.SetFieldText(QStringLiteral("NSKL"), QStringLiteral("72"));
    c.table.SetFieldText(QStringLiteral("OST"), r.quantity);
    fromCatalogue(QStringLiteral("CI"));
    fromCatalogue(QStringLiteral("KZK"));
    // What the record holds once posted, the card number and name as cut to their fields.
    change.card =
        store::withoutTrailingBlanks(c.table.FieldText(QStringLiteral("NKART"))).toString();
    change.product =
        store::withoutTrailingBlanks(c.table.FieldText(QStringLiteral("NCHTO"))).toString();
    const store::Value date = c.table.FieldByName(QStringLiteral("DOST"));
    if (date.kind() == store::Value::Kind::Date)
        change.date = date.dateValue();
    change.after = quantityOf(c.table);

    const store::TableWriteLock::Mark beforeRow = journal.mark();
    journal.append(change);
    try {
        c.table.Post();
    } catch (...) {
        journal.takeBackTo(beforeRow);
        throw;
    }
    if (!found)
        records.inserted();
    // A count replaced by another is named with both figures, so that the storekeeper sees
    // what the stored one was.
    if (change.before && change.after && *change.before != *change.after)
        return {r.row, Kind::Stored,
                saved + QStringLiteral(" Прежний остаток %1 заменён на %2.")
                            .arg(store::toText(store::Value::number(*change.before), format),
                                 store::toText(store::Value::number(*change.after), format))};
    return {r.row, Kind::Stored, saved};
}

// The rows saved under one hold of the balance table's lock and the journal's, and their
// outcomes, which wait until what the rows wrote and their journal records are on disk and the
// locks are released.
class Batch
{
public:
    Batch(store::TTable& table, BalanceRecords& records, store::JournalWriter& journal)
        : m_table(table), m_records(records), m_journal(journal), m_limits(store::saveBatching())
    {}

    // Takes the lock for the batch's first complete row. Other storekeepers' copies may save
    // into the same table at the same time: from a row's look-up to its post the table is held,
    // and what they added since is read first, so that a product never gets a second record.
    void holdTable()
    {
        if (m_lock.held())
            return;
        m_lock = m_table.LockTable();
        m_since.start();
        // Always after the table's lock: two copies never wait on each other crosswise.
        m_journal.hold();
        m_records.catchUp();
    }

    void add(platform::Outcome outcome, bool written)
    {
        m_outcomes.push_back(std::move(outcome));
        if (written)
            ++m_rowsWritten;
    }

    // Whether the batch has done what one hold of the lock may.
    bool full() const
    {
        return m_lock.held() &&
               (m_rowsWritten >= m_limits.rows || m_since.hasExpired(m_limits.milliseconds));
    }

    // Puts the batch's journal records and then what it wrote on disk, releases the locks
    // (never held while a message waits) and hands over the outcomes in row order; the next row
    // begins a new batch. A commit that fails takes the batch's writes back: none of its rows is
    // reported, and the error escapes.
    void end(platform::Feedback& feedback)
    {
        if (m_lock.held()) {
            try {
                store::commitWithJournal(m_journal, m_lock);
            } catch (...) {
                m_outcomes.clear();
                throw;
            }
            m_journal.release();
            m_lock.release();
        }
        for (const platform::Outcome& outcome : std::exchange(m_outcomes, {}))
            feedback.report(outcome);
        m_rowsWritten = 0;
    }

private:
    store::TTable& m_table;
    BalanceRecords& m_records;
    store::JournalWriter& m_journal;
    const store::SaveBatching m_limits;
    store::TableWriteLock m_lock;
    QElapsedTimer m_since;
    std::vector<platform::Outcome> m_outcomes;
    int m_rowsWritten = 0;
};

void saveRows(const BalanceSaveComponents& c, const std::vector<EnteredRow>& rows,
              const QString& dateText, CatalogueIndex& catalogue, BalanceRecords& records,
              store::JournalWriter& journal, const platform::Session& session,
              platform::Feedback& feedback)
{
    using Kind = platform::Outcome::Kind;
    const qint64 total = qint64(rows.size());
    std::unique_ptr<platform::Progress> progress =
        session.dialogs->progress(QStringLiteral("Сохранение остатков"), total, true);
    const store::TextFormat format = session.locale.textFormat();
    Batch batch(c.table, records, journal);
    qint64 done = 0;
    for (const EnteredRow& r : rows) {
        if (r.kind == RowKind::Incomplete) {
            batch.add({r.row, Kind::Refused, r.message}, false);
        } else {
            try {
                // The first look-up reads the catalogue, before the balance table is held.
                catalogue.lookUp(r.name);
                batch.holdTable();
                batch.add(saveRow(c, r, dateText, catalogue, records, journal, format), true);
            } catch (...) {
                // The failing row's record is abandoned, never posted; the rows before it are
                // put on disk and reported before the error is shown.
                if (c.table.state() == store::DataSet::State::Edit ||
                    c.table.state() == store::DataSet::State::Insert)
                    c.table.Cancel();
                batch.end(feedback);
                throw;
            }
        }
        ++done;
        const bool goOn = progress->advance(done);
        // The save's last words come after its progress window has gone.
        if (!goOn)
            progress.reset();
        if (!goOn || batch.full())
            batch.end(feedback);
        if (!goOn && done < total) {
            feedback.report({platform::Outcome::noRow, Kind::Stopped,
                             platform::savingStoppedMessage(done, total)});
            return;
        }
    }
    progress.reset();
    batch.end(feedback);
}

} // namespace

void saveBalances(const BalanceSaveComponents& components, const platform::TextGrid& grid,
                  const QString& dateText, const QString& catalogTableRef,
                  const platform::Session& session, platform::Feedback& feedback)
{
    const QString path = session.programFolder + store::tables::balanceFile;
    store::tables::ensureTable(session.programFolder, store::tables::balanceFile, [&] {
        components.createTable(store::tables::balanceCreateName, store::tables::balanceColumns);
    });
    // Every record the save writes gets its journal record: a journal that cannot be made or
    // opened stops the save before anything is written.
    store::JournalWriter journal(session.programFolder, [&] {
        components.createTable(store::tables::journalCreateName, store::tables::journalColumns);
    });

    store::TTable& table = components.table;
    // Table1 is shared with the receipts window, which may have left it open on its own table.
    table.Close();
    table.SetTableName(path);
    const std::vector<EnteredRow> rows = enteredRows(grid);
    QStringList names;
    for (const EnteredRow& r : rows) {
        if (r.kind == RowKind::Complete)
            names.append(r.name);
    }
    CatalogueIndex catalogue(components.query, catalogTableRef, names);
    try {
        table.Open();
        // A balance record is the record of its product name.
        table.SetKeyFields({QStringLiteral("NCHTO")});
        const int nameWidth = table.FieldWidth(QStringLiteral("NCHTO"));
        QStringList storedNames;
        for (const QString& name : names)
            storedNames.append(name.left(nameWidth));
        BalanceRecords records(table, storedNames);
        saveRows(components, rows, dateText, catalogue, records, journal, session, feedback);
        catalogue.finish();
    } catch (...) {
        // The failing row's record is abandoned, never posted by a later close.
        if (table.state() == store::DataSet::State::Edit ||
            table.state() == store::DataSet::State::Insert)
            table.Cancel();
        table.Close();
        try {
            catalogue.finish();
        } catch (const store::Error&) {
            // the error that ended the save is the one to show
        }
        throw;
    }
    table.Close();
}

} // namespace balance
