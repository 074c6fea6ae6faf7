#pragma once

// What the receipts window puts on paper and into files: the worksheet or the accepted view as
// the grid shows it, and the acceptance act of one workshop's hand-over to one storekeeper.

#include "documents/document.h"
#include "documents/gridsort.h"

#include <QDate>
#include <QString>

namespace platform {
class TextGrid;
struct Session;
} // namespace platform
namespace store {
class TQuery;
}

namespace receipts {

documents::Kind columnKind(int column);
documents::SortKind sortKind(int column);

// The grid as it shows now: the worksheet (7 columns) or the accepted view (8). listed says
// which waybill lines or receipts it holds; storekeeper is the storekeeper box's text.
documents::Document gridDocument(const platform::TextGrid& grid, bool acceptedView,
                                 const QString& listed, const QString& storekeeper,
                                 const platform::Session& session);

// What the acceptance act is made for.
struct ActChoice
{
    QDate date;
    QString workshop;        // the workshop code as typed ("01")
    int storekeeper = 0;     // the storekeeper number, 1 to 5
    QString storekeeperName; // as the storekeeper list names them ("Ардинова О.Т.")
};

// The storekeeper list entry without its number: "1. Ардинова О.Т." is "Ардинова О.Т.".
QString storekeeperName(const QString& entry);

// The acceptance act: one line per receipt record of the date, the workshop and the
// storekeeper (waybill, product, quantity, price, sum), in waybill number order, with the
// totals, the money total in words and the signature lines. The receipts are read through
// query1 with the choice bound as parameters; the prices are those of the waybill line of the
// receipt's waybill number and product, else of the product's first waybill line. Leaves query1
// closed. No receipts: a document without rows.
documents::Document acceptanceAct(store::TQuery& query1, const ActChoice& choice,
                                  const platform::Session& session);

} // namespace receipts
