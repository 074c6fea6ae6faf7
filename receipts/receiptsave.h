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
    store::TQuery& query; // live: found records are edited in its result
    store::TTable& table; // new records are inserted through it
    std::function<void(const QString& name, const QString& columns)> createTable;
};

// Stores the accepted quantities of the worksheet grid (1 fixed row, 7 columns: waybill number,
// product, date, outstanding, accepted, storekeeper, workshop), handing feedback each row's
// outcome as soon as the row is done. Each row is checked before anything of it is written; a
// cell that does not read stops the save there (stopped, with a message naming the row), the
// rows before it stay stored; a waybill number too wide for the table, or more than is still
// outstanding on the waybill line now that other copies have saved, is refused and the save
// goes on. A stored row (stored, no text) has its outstanding quantity lowered and its accepted
// quantity emptied, so that the same acceptance is never stored twice. At the end, unless every
// row tried was refused, "Данные сохранены на диск." (saved, no row). No table lock is held
// while feedback has an outcome. Without a chosen storekeeper nothing is stored or reported (the
// window asks for one first). Engine errors escape.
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
