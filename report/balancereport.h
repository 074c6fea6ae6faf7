#pragma once

#include <QString>

namespace platform {
class TextGrid;
}
namespace store {
class TQuery;
}

namespace report {

// The report grid's twelve columns: headings in row 0 and widths, before any fill.
void setUpBalanceGrid(platform::TextGrid& grid);

// Writes the open result of query into the report grid, one record a row from row 1 on, in
// the order the result delivers them; row 0 keeps its headings and the grid gets exactly
// RecordCount() + 1 rows. A blank field leaves its cell empty, so one incomplete record does
// not keep the whole report from showing.
void fillBalanceRows(store::TQuery& query, platform::TextGrid& grid);

// The statements of the two reports: every balance record, and one storekeeper's.
QString allBalancesStatement();
QString storekeeperBalancesStatement(int storekeeperNumber);

// What the card index says when one storekeeper's report is asked for with no storekeeper in its
// box (spelt as that window has always spelt it).
inline const QString chooseStorekeeperForReportMessage =
    QStringLiteral("Выбирете сначала кладовщика");

// Closes query, gives it the statement, opens it and fills the grid.
void listBalances(store::TQuery& query, const QString& statement, platform::TextGrid& grid);

} // namespace report
