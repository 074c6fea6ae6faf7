#include "balance/balancesave.h"

#include "store/conversions.h"
#include "store/errors.h"
#include "store/tables.h"
#include "store/text.h"

#include <QHash>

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

// The catalogue records by name, read once per save on its first complete row instead of one
// statement per row: the record a name leads to is the first whose NCHTO equals it, as the
// row's own statement would find it. When the save ends, Query1 is left on the last row's own
// statement, as if every row had run it.
class CatalogueIndex
{
public:
    CatalogueIndex(store::TQuery& query, const QString& catalogTableRef)
        : m_query(query), m_ref(catalogTableRef)
    {}

    // Makes the record of name current in the query (the error of lookUpCatalogue when none).
    void lookUp(const QString& name)
    {
        m_lastName = name;
        if (!m_built) {
            m_query.Reopen(QStringLiteral("select * from ") + m_ref);
            const int count = m_query.RecordCount();
            m_first.reserve(count);
            for (int recNo = 1; recNo <= count; ++recNo) {
                const store::Value value = m_query.valueAt(recNo, QStringLiteral("NCHTO"));
                if (value.kind() != store::Value::Kind::Text)
                    continue;
                const QString key = withoutPadding(value.textValue());
                if (!m_first.contains(key))
                    m_first.insert(key, recNo);
            }
            m_built = true;
        }
        // A character the code page lacks is in no record; the table decodes such a byte
        // as U+FFFD, so a name holding it equals nothing.
        const auto it = name.contains(QChar(0xFFFD)) ? m_first.constEnd()
                                                     : m_first.constFind(withoutPadding(name));
        if (it == m_first.constEnd()) {
            lookUpCatalogue(m_query, m_ref, name); // the statement itself, and its error
            return;
        }
        m_query.SetRecNo(it.value());
    }

    // Leaves the query on the last looked-up name's own statement.
    void finish()
    {
        if (m_built && !m_lastName.isNull())
            lookUpCatalogue(m_query, m_ref, m_lastName);
    }

private:
    // The engine's match of a character field: trailing blanks and padding zeros do not count.
    static QString withoutPadding(const QString& text)
    {
        return text.left(store::withoutPadding(text).size());
    }

    store::TQuery& m_query;
    QString m_ref;
    bool m_built = false;
    QString m_lastName;
    QHash<QString, int> m_first;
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

void saveRow(const BalanceSaveComponents& c, const platform::TextGrid& grid, int row,
             const QString& dateText, CatalogueIndex& catalogue, const store::TextFormat& format,
             platform::Feedback& feedback)
{
    using Kind = platform::Outcome::Kind;
    const QString card = grid.cell(0, row);
    const QString name = grid.cell(1, row);
    const QString quantity = grid.cell(4, row);
    const QString storekeeper = grid.cell(5, row);

    QString message;
    switch (classify(quantity, storekeeper, card, message)) {
    case RowKind::Empty:
        return;
    case RowKind::Incomplete:
        feedback.report({row, Kind::Refused, message});
        return;
    case RowKind::Complete:
        break;
    }

    catalogue.lookUp(name);
    {
        // Other storekeepers' copies may save into the same table at the same time: from the
        // look-up of the name to the post the table is held, and what they added since this
        // save opened it is read first, so that a product never gets a second record.
        store::TableWriteLock lock = c.table.LockTable();
        c.table.CatchUp();
        // A catalogue name longer than the balance table's NCHTO is stored cut to its width,
        // and is found again by what was stored, so that each save does not add another record.
        const QString storedName = name.left(c.table.FieldWidth(QStringLiteral("NCHTO")));
        // The record found is read again from the file: another copy may have changed it, and
        // another program may have packed or sorted the table while a message waited, so that
        // its number holds another product's record; the table is then read again and the name
        // looked up anew.
        bool found = c.table.Locate(QStringLiteral("NCHTO"), storedName, false);
        while (found && !c.table.RereadCurrent())
            found = c.table.Locate(QStringLiteral("NCHTO"), storedName, false);
        if (found && sameAsStored(c.table, dateText, storekeeper, quantity, format)) {
            lock.release(); // never held while a message waits
            feedback.report({row, Kind::AlreadyStored,
                             QStringLiteral("Введенные данные для записи ") + name +
                                 QStringLiteral(" имеются в базе OSGP.dbf")});
            return;
        }
        checkQuantityFits(quantity, name, format);

        if (found)
            c.table.Edit();
        else
            c.table.Insert();
        const auto fromCatalogue = [&](const QString& field) {
            // Values go over as they are, so that a blank price or weight stays blank.
            c.table.SetFieldValue(field, c.query.FieldByName(field));
        };
        c.table.SetFieldText(QStringLiteral("NKART"), card);
        c.table.SetFieldText(QStringLiteral("DOST"), dateText);
        fromCatalogue(QStringLiteral("CHTO"));
        fromCatalogue(QStringLiteral("NCHTO"));
        fromCatalogue(QStringLiteral("OCN"));
        fromCatalogue(QStringLiteral("VES"));
        fromCatalogue(QStringLiteral("EI"));
        c.table.SetFieldText(QStringLiteral("NKL"), storekeeper);
        c.table.SetFieldText(QStringLiteral("NSKL"), QStringLiteral("72"));
        c.table.SetFieldText(QStringLiteral("OST"), quantity);
        fromCatalogue(QStringLiteral("CI"));
        fromCatalogue(QStringLiteral("KZK"));
        c.table.Post();
    }
    feedback.report({row, Kind::Stored, saved});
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

    store::TTable& table = components.table;
    // Table1 is shared with the receipts window, which may have left it open on its own table.
    table.Close();
    table.SetTableName(path);
    CatalogueIndex catalogue(components.query, catalogTableRef);
    try {
        table.Open();
        // A balance record is the record of its product name.
        table.SetKeyFields({QStringLiteral("NCHTO")});
        for (int row = 0; row < grid.rowCount(); ++row)
            saveRow(components, grid, row, dateText, catalogue, session.locale.textFormat(),
                    feedback);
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
