#pragma once

// What the report window and the card index put on paper and into files.

#include "documents/document.h"
#include "documents/gridsort.h"

#include <QString>

class QAbstractItemModel;

namespace platform {
class TextGrid;
struct Session;
} // namespace platform

namespace report {

// The kind of each of the report grid's twelve columns, for sorting and for spreadsheets.
documents::Kind balanceColumnKind(int column);
documents::SortKind balanceSortKind(int column);

// The balance report as the grid shows it (sorted or not): every balance, or one storekeeper's
// (storekeeper: the storekeeper box's text; empty: all), with the row count, the total
// quantity and the value of the balances at their prices.
documents::Document balanceDocument(const platform::TextGrid& grid, const QString& storekeeper,
                                    const platform::Session& session);

// The cards the card index shows: card number and name, with the storekeeper and the search
// that found them.
documents::Document cardIndexDocument(const QAbstractItemModel& cards, const QString& storekeeper,
                                      const QString& search, const platform::Session& session);

} // namespace report
