#pragma once

// The balance save: the complete rows of the entry grid become records of the balance table
// OSGP.DBF, one record per product name.

#include "platform/session.h"
#include "platform/textgrid.h"
#include "store/dataset.h"

#include <QString>
#include <functional>

namespace balance {

// The shared components a save works on. createTable is the main window's CreateTable, so that
// the balance table is created the one way the program creates tables.
struct BalanceSaveComponents
{
    store::TQuery& query; // catalogue look-ups; left open on the last one
    store::TTable& table; // the balance table; closed when the save ends
    std::function<void(const QString& name, const QString& columns)> createTable;
};

// The quantity field OST is DECIMAL(5): five digits at most.
inline constexpr double maxQuantity = 99999;

// Saves every row of grid (column 0 card number, 1 product name, 4 quantity, 5 storekeeper
// number) with dateText as the balance date, in row order and in batches (store::SaveBatching): a
// row that lacks some entries is refused with what it lacks and skipped; a complete row is already
// stored as typed, or updated or added (stored, "Данные сохранены на диск.", followed by
// "Прежний остаток 25 заменён на 30." when an update replaced another stored count). Every record
// written gets its record in the journal of changes JOURNAL.DBF, appended before the record is
// written. Each batch is written under one lock of the balance table and then the journal's, and
// flushed to disk once, the journal first; only then are the locks released and feedback handed
// the batch's outcomes, one for each row with an entry, in row order, so that a row reported
// stored is on disk with its journal record. A journal that cannot be made, opened or written
// stops the save with a store::JournalError naming it, nothing of the batch kept. The progress
// ("Сохранение остатков") counts the rows with an entry; when the storekeeper stops it the save
// ends after the batch under way, reporting what it did, and then a Stopped outcome that says how
// far it got. An error (engine, conversion, a product gone from the catalogue, a quantity too wide
// for OST) ends the save at that row: that row's record is abandoned, the rows before it are
// written and reported, the balance table is closed and the error escapes.
void saveBalances(const BalanceSaveComponents& components, const platform::TextGrid& grid,
                  const QString& dateText, const QString& catalogTableRef,
                  const platform::Session& session, platform::Feedback& feedback);

} // namespace balance
