#pragma once

// The receipt save behind "Сохранить" of the receipts window: every worksheet row with an accepted
// quantity becomes a receipt record of Prin.dbf, updating the record of the same product, waybill
// number, date and storekeeper when there is one (it keeps its waybill number as written).

#include "platform/session.h"
#include "store/dataset.h"

#include <QString>
#include <functional>

namespace platform {
class TextGrid;
}

namespace receipts {

// The storekeeper box as the save sees it: a storekeeper counts as chosen when the box has any
// text; the number is the entry's position plus one, 0 for a text that is no entry of the list.
struct Storekeeper
{
    bool chosen = false;
    int number = 0;
};

// The shared components the save writes through, and the window's CreateTable.
struct ReceiptSaveComponents
{
    store::TQuery& query; // live: found records are edited, new ones added, in its result
    store::TTable& table; // left closed with the receipt table's name
    std::function<void(const QString& name, const QString& columns)> createTable;
};

// Stores the accepted quantities of the worksheet grid (1 fixed row, 7 columns: waybill number,
// product, date, outstanding, accepted, storekeeper, workshop). Each row is checked before
// anything of it is written; a cell that does not read stops the save there (stopped, with a
// message naming the row), the rows before it stay stored; a waybill number too wide for the
// table, or more than is still outstanding on the waybill line now that other copies have saved,
// is refused and the save goes on. A stored row (stored, no text) has its outstanding quantity
// lowered and its accepted quantity emptied, so that the same acceptance is never stored twice.
//
// The rows are stored in batches, each under one hold of the receipt table's lock (see
// store::SaveBatching), and what a batch wrote is on disk before the lock is let go. Only then are
// the batch's rows shown in the grid and their outcomes handed to feedback, in row order, so no
// table lock is held while feedback has an outcome and no row is reported stored that a kill
// could still lose. An engine error at a row ends the save there: the rows before it are stored
// and reported, then the error escapes.
//
// The save shows its progress ("Сохранение прихода", one step a row with an accepted quantity);
// asked to stop, it stops once the batch it is in is stored and reports
// platform::savingStoppedMessage (stopped, no row) after the batch's outcomes. At the end, unless
// every row tried was refused, "Данные сохранены на диск." (saved, no row). Without a chosen
// storekeeper nothing is stored or reported (the window asks for one first).
void saveReceipts(const ReceiptSaveComponents& components, platform::TextGrid& grid,
                  const Storekeeper& storekeeper, const platform::Session& session,
                  platform::Feedback& feedback);

// The messages of the save; the first is the window's, before it saves.
inline const QString chooseStorekeeperMessage = QStringLiteral("Выбирете сначала кладовщика");
inline const QString savedMessage = QStringLiteral("Данные сохранены на диск.");
inline const QString acceptedViewMessage =
    QStringLiteral("Сохранение из просмотра принятого невозможно: загрузите приход или выполните "
                   "поиск по накладным");

} // namespace receipts
