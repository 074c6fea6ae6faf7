#pragma once

// The work of the receipts window on its grid: the worksheet load, the accepted view and the
// waybill search. Each takes the data components and the grid it works on, so that it can be
// run directly or through the window.

#include "store/tables.h"
#include "store/value.h"

#include <QString>

namespace platform {
class TextGrid;
struct Session;
} // namespace platform

namespace store {
class TQuery;
class TTable;
} // namespace store

namespace receipts {

// The grid's columns.
enum Column
{
    ColWaybill = 0,
    ColName = 1,
    ColDate = 2,
    ColOutstanding = 3,
    ColAccepted = 4,
    ColStorekeeper = 5,
    ColWorkshop = 6,
    ColAmount = 7, // accepted view only
};
inline constexpr int worksheetColumns = 7;
inline constexpr int acceptedViewColumns = 8;

// The receipt scan: every receipt record, as the loads and the save read them.
inline const QString receiptScanStatement =
    QStringLiteral("Select * from ") + store::tables::receiptRef;

// Whether the receipt table lies in the program folder (letter case of its name not counted).
// A missing receipt table has simply no receipts yet: the loads read it as empty.
bool receiptTableExists(const QString& programFolder);

// The receipt worksheet: one row per waybill line of the waybill table, in the order of the
// waybill statement, with today's date and the handed-over quantity less what the receipts of
// the same product and waybill number already accepted. Columns 0..4 and 6 are written, column
// 5 keeps its texts. Leaves query1 closed and the receipt scan open in query2 (when the receipt
// table exists). An error stops the load with the rows written so far.
void loadWorksheet(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                   const platform::Session& session);

// The accepted view: every receipt record with the waybill quantity and money value of its
// product, found in the waybill table through table1 by the beginning of the product name.
void showAcceptedView(store::TQuery& query1, store::TQuery& query2, store::TTable& table1,
                      platform::TextGrid& grid, const platform::Session& session);

// What the waybill search takes from the top line of the window, as typed.
struct WaybillRange
{
    QString workshop; // passed unchanged; the engine does not count trailing blanks
    QString lower;    // whole numbers, blanks around them ignored
    QString upper;
};

// The worksheet of one workshop's waybill lines within a range of waybill numbers, outstanding
// quantities as the worksheet load has them. A bound that
// is not a whole number stops with a ConversionError before anything is read; no matching line
// leaves 2 rows with row 1 emptied in columns 0..4.
void searchWaybills(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                    const WaybillRange& range, const platform::Session& session);

} // namespace receipts
