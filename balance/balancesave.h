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
// number) with dateText as the balance date. A row that lacks some entries is reported and
// skipped; a complete row is reported as already stored, or updated, or added, and posted.
// An error (engine, conversion, a product gone from the catalogue, a quantity too wide for OST)
// ends the save at that row: that row's record is abandoned, the rows before stay stored, the
// balance table is closed and the error escapes.
//
// rowStored is told each row whose entries the balance table holds once the row is done
// (posted, or found stored already), as the save goes, so that it learns of the rows stored
// before an error too.
using RowStored = std::function<void(int row)>;
void saveBalances(const BalanceSaveComponents& components, const platform::TextGrid& grid,
                  const QString& dateText, const QString& catalogTableRef,
                  platform::Session& session, const RowStored& rowStored = {});

} // namespace balance
