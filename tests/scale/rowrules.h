#pragma once

// The windows' work done by the rules exactly as they read, row by row: a scan of the whole
// receipt table for every worksheet line and every accepted row, a scan of the search result for
// every stored receipt row, a statement and a Locate by scan for every balance row. Slow on
// purpose and kept in the tests only: the property tests compare the program's fast paths with
// them, and the worksheet benchmark times the worksheet rule.

#include "platform/session.h"
#include "receipts/worksheet.h"

namespace platform {
class TextGrid;
}
namespace store {
class TQuery;
class TTable;
} // namespace store

namespace rowrules {

void loadWorksheet(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                   const platform::Session& session);
void searchWaybills(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                    const receipts::WaybillRange& range, const platform::Session& session);
void showAcceptedView(store::TQuery& query1, store::TQuery& query2, store::TTable& table1,
                      platform::TextGrid& grid, const platform::Session& session);
// Rows of a worksheet whose cells all read; the storekeeper is chosen.
void saveReceipts(store::TQuery& query, store::TTable& table, platform::TextGrid& grid,
                  int storekeeper, platform::Session& session);
// The balance table exists.
void saveBalances(store::TQuery& query, store::TTable& table, const platform::TextGrid& grid,
                  const QString& dateText, const QString& catalogTableRef,
                  platform::Session& session);

} // namespace rowrules
