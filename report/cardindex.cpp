#include "report/cardindex.h"

#include "store/conversions.h"
#include "store/dataset.h"
#include "store/journal.h"
#include "store/tables.h"

namespace report {

void searchCards(store::TQuery& query, CardSearch mode, const QString& text, int storekeeperNumber)
{
    const QString select =
        QStringLiteral("Select NKART, NCHTO, NKL from ") + store::tables::balanceRef;
    const store::TQuery::Param storekeeper{QStringLiteral("NKL"),
                                           store::Value::text(QString::number(storekeeperNumber))};
    if (mode == CardSearch::ByCardNumber) {
        query.Reopen(select + QStringLiteral(" where (NKART = :NKART) and (NKL = :NKL)"),
                     {{QStringLiteral("NKART"), store::Value::text(text)}, storekeeper});
    } else {
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        query.Reopen(select + QStringLiteral(" where (NCHTO ILIKE :NCHTO) and (NKL = :NKL)"),
                     {{QStringLiteral("NCHTO"), store::Value::text(pattern)}, storekeeper});
    }
}

namespace {

QString shownText(const store::TQuery& query, const QString& field)
{
    const store::Value value = query.FieldByName(field);
    return value.isNull() ? QString() : store::toText(value, query.environment().format);
}

} // namespace

std::optional<QString> deletionQuestion(const store::TQuery& query)
{
    if (!query.Active() || query.RecordCount() == 0 || query.RecNo() < 1)
        return std::nullopt;
    return QStringLiteral("Удалить карточку № %1 «%2»?")
        .arg(shownText(query, QStringLiteral("NKART")), shownText(query, QStringLiteral("NCHTO")));
}

namespace {

// The card's record as the balance table file holds it now, under its lock: the live record with
// the card's number, product and storekeeper (the one the deletion finds), preferring the one
// still as the query read it. The query selects only those three fields; the file has them all.
// Empty when the file holds none: the deletion then says so.
QByteArray cardRecordInFile(const store::TQuery& query, const store::RecordIdentity& card)
{
    const store::DbfTable file(query.resultTable().path(), store::DbfTable::Reading::HeaderOnly);
    QByteArray found;
    file.scan([&](qint64, const char* records, qint64 count) {
        const int length = file.recordLength();
        for (qint64 i = 0; i < count; ++i) {
            const QByteArrayView record(records + i * length, length);
            if (record.front() == '*' || !file.holdsKey(record, card))
                continue;
            if (found.isEmpty() || record.sliced(1) == QByteArrayView(card.asRead).sliced(1))
                found = record.toByteArray();
        }
    });
    return found;
}

std::optional<double> quantityIn(const store::DbfTable& file, const QByteArray& record)
{
    const store::Value ost = file.fieldValue(record, file.fieldIndex(QStringLiteral("OST")));
    if (ost.kind() != store::Value::Kind::Number)
        return std::nullopt;
    return ost.numberValue();
}

} // namespace

void deleteCurrentCard(store::TQuery& query, const std::function<void()>& createJournal)
{
    // While the question waited, another program may have packed or sorted the balance table:
    // the card deleted is the one the question named, by its number, product and storekeeper,
    // wherever it now lies; when it is no longer there, nothing is deleted and the engine says so.
    const QStringList key = {QStringLiteral("NKART"), QStringLiteral("NCHTO"),
                             QStringLiteral("NKL")};
    query.SetKeyFields(key);
    store::JournalWriter journal(query.environment().programFolder, createJournal);

    const store::DbfTable& table = query.resultTable();
    store::RecordIdentity card{query.recordAt(query.RecNo()).toByteArray(), {}};
    for (const QString& field : key)
        card.keyFields.append(query.resultField(field));

    store::TableWriteLock lock = query.LockTable();
    journal.hold();
    const QByteArray record = cardRecordInFile(query, card);
    if (record.isEmpty()) {
        query.Delete(); // refused: the card is gone
        return;
    }
    store::JournalEntry deletion;
    deletion.table = store::tables::balanceFile;
    deletion.operation = store::JournalOperation::Deleted;
    deletion.storekeeper = table.fieldText(record, card.keyFields[2]);
    deletion.card = table.fieldText(record, card.keyFields[0]);
    deletion.product = table.fieldText(record, card.keyFields[1]);
    const store::Value date = table.fieldValue(record, table.fieldIndex(QStringLiteral("DOST")));
    if (date.kind() == store::Value::Kind::Date)
        deletion.date = date.dateValue();
    deletion.before = quantityIn(table, record);
    const store::TableWriteLock::Mark beforeDeletion = journal.mark();
    journal.append(deletion);
    try {
        query.Delete();
    } catch (...) {
        journal.takeBackTo(beforeDeletion);
        throw;
    }
    store::commitWithJournal(journal, lock);
    journal.release();
    lock.release();
}

} // namespace report
