#pragma once

// The reversal of a receipt ("сторно") from the accepted view of the receipts window: a quantity
// of what a receipt record accepted is taken back, with a reason, and the journal of changes
// records it. The record is lowered by it, or deleted when nothing is left, so that the worksheet
// shows the quantity as outstanding on its waybill line again.

#include "receipts/receiptsave.h"

#include <QString>
#include <optional>

namespace platform {
class TextGrid;
struct Session;
} // namespace platform

namespace receipts {

// A receipt as a row of the accepted view shows it: the texts of its record's fields. The
// reversal takes the record that holds exactly these, so that it never takes back from a record
// that another copy of the program changed since the view was shown.
struct ShownReceipt
{
    QString waybill;     // NAKL
    QString product;     // NCHTO
    QString date;        // DOST as date text
    QString accepted;    // NKOL
    QString storekeeper; // NKL

    // The receipt of a row of the accepted view; none for the heading or a row that shows no
    // receipt (no product, date or accepted quantity).
    static std::optional<ShownReceipt> ofRow(const platform::TextGrid& grid, int row);
};

// What the storekeeper asks: how much to take back and why.
struct ReversalRequest
{
    qint64 quantity = 0;
    QString reason;
};

// How a reversal ended, to be shown to the storekeeper.
struct ReversalResult
{
    bool reversed = false; // the record was lowered or deleted and its journal record written
    QString message;
};

// Takes back request.quantity of the receipt. Under the receipt table's lock and then the
// journal's, the receipt table is read again and the first record holding the receipt's texts is
// taken; none (another copy reversed, changed or deleted it meanwhile), a quantity outside 1 ..
// the accepted quantity stored, or a reason of blanks only: nothing is changed and the message
// says why. Otherwise the journal record ("сторно", the quantity before and after, the reason)
// is appended, then the record's NKOL lowered (the record deleted when nothing is left), the
// journal committed and then the table, and the message says the quantity before and after.
// The journal is made when missing, as the saves make it. Engine and journal errors escape,
// with nothing of the reversal on disk.
ReversalResult reverseReceipt(const ReceiptSaveComponents& components,
                              const platform::Session& session, const ShownReceipt& receipt,
                              const ReversalRequest& request);

// The question before the reversal dialog, asked on Delete in the accepted view.
QString reversalQuestion(const ShownReceipt& receipt);
inline const QString reversalCaption = QStringLiteral("Сторно");
inline const QString receiptChangedMessage =
    QStringLiteral("Приёмка изменена на другом рабочем месте. Обновите список («Принято»).");
inline const QString reasonMissingMessage = QStringLiteral("Укажите причину сторно.");

} // namespace receipts
