#pragma once

// The acceptance rule: what a receipt counts towards, what a waybill handed over, what is
// accepted and what is still outstanding, the check before a receipt is stored and the lowering
// after it. The worksheet load, the waybill search, the accepted view ("Принято") and the receipt
// save all go by what is written here.
//
// - A receipt (a record of Prin.dbf) counts towards the waybill (ARA.DBF) lines of its product
//   and waybill number: NCHTO equal as the engine compares texts (trailing blanks not counted),
//   NAKL equal as numbers. The receipt table keeps the number as text: "5" and " 5" are waybill 5;
//   a text that is no number counts towards no waybill.
// - Handed over: what a waybill's lines of one product hand over together, the sum of their KOL.
//   A waybill may list a product on more than one line; its receipts do not say which line they
//   were accepted from, so every line of the product on the waybill shows what is outstanding on
//   them all.
// - Accepted: the sum of NKOL over the receipts that count towards the waybill and product, the
//   running total rounded to a whole number after each addition (halves to even).
// - Outstanding: handed over less accepted.
// - Before a store: a quantity is accepted only up to what is outstanding (an equal quantity
//   passes). The grid checks it as it is typed against the row's outstanding quantity; the save
//   counts again under the receipt table's lock, from the file as it is then, other copies'
//   receipts included, and refuses a row that no longer fits.
// - After a store: every worksheet row of the waybill and product shows what is outstanding on
//   them less the quantity stored. Accepting all that is outstanding takes it once for each
//   waybill and product.
// - The accepted view shows for each receipt what its product has been accepted of over all
//   waybills (the product's accepted sum, rounded alike) times its price.

#include "store/groupedsums.h"
#include "store/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class Progress;
class TextGrid;
struct Session;
} // namespace platform

namespace store {
class DataSet;
class TQuery;
} // namespace store

namespace receipts::acceptance {

// A waybill number as the rule compares it: a number, or a text that reads as one. None for a
// blank number or a text that is no number.
std::optional<double> waybillNumber(const store::Value& nakl, const store::TextFormat& format);

// The accepted total after one more receipt's quantity is added to it.
double addAccepted(double accepted, double quantity, const store::TextFormat& format);

// Outstanding: handed over less accepted.
inline double outstanding(double handedOver, double accepted)
{
    return handedOver - accepted;
}

// Whether a quantity may be accepted against what is outstanding.
inline bool mayAccept(double outstandingQuantity, double quantity)
{
    return quantity <= outstandingQuantity;
}

// What the receipts have accepted, read once from the receipt scan for a load and then asked for
// each grid row.
class AcceptedSums
{
public:
    // Nothing accepted.
    AcceptedSums();

    // Which sums a load asks for: those of the waybill lines (the worksheet and the search),
    // filed at the scan, or those of the receipts' products (the accepted view), which adds them
    // up itself in one pass (ofProducts). The others are filed only if they are asked for after
    // all.
    enum class Asked
    {
        ByLine,
        ByProduct
    };

    // The receipt scan: query2 over the whole receipt table, read once into the sums and left
    // open on its first record. Without a receipt table there is nothing accepted yet (query2 is
    // left closed with the scan's statement in it). A record that does not read raises what the
    // record-by-record reading raises.
    static AcceptedSums scan(store::TQuery& query2, const platform::Session& session,
                             Asked asked = Asked::ByLine);

    // What the receipts that count towards row recNo (1..RecordCount()) of the waybill lines
    // have accepted. A receipt quantity that does not convert is raised here, by the first row
    // that counts it. Lines asked for in order cost least: the next ones are looked up together
    // ahead of being asked for, which holds while the lines' set stays open as it is.
    qint64 ofLine(const store::DataSet& lines, int recNo) const;

    // What the receipts of the product named on row recNo of the set (a waybill line or a
    // receipt) have accepted over all waybills; raised as ofLine.
    qint64 ofProduct(const store::DataSet& set, int recNo) const;

    // What the receipts of each product have accepted over all waybills, added up in one pass
    // over the receipt scan rather than looked up for each receipt: productOfRow numbers each
    // receipt's product (0..products-1, the receipts of one number being those whose names the
    // engine calls equal), -1 for a receipt left out. A quantity that does not convert is kept
    // with its product, as ofProduct raises it for every receipt of that product.
    struct ProductTotal
    {
        qint64 total = 0;
        std::exception_ptr error;
    };
    static std::vector<ProductTotal> ofProducts(const store::DataSet& receipts,
                                                std::span<const int> productOfRow, int products,
                                                const store::TextFormat& format);

private:
    store::GroupedSums m_sums; // the receipts' NKOL
    int m_byLine = 0;          // by NCHTO and NAKL
    int m_byProduct = 0;       // by NCHTO
};

// What each waybill line of a load's open set hands over together with the set's other lines of
// its waybill and product: their KOL summed.
class HandedOverSums
{
public:
    HandedOverSums(const store::TQuery& lines, const store::TextFormat& format);

    // A quantity that does not convert is raised here, by the first line of its waybill and
    // product asked for.
    double ofLine(const store::DataSet& lines, int recNo) const;

private:
    store::GroupedSums m_sums;
    int m_byLine = 0;
};

// A waybill and product as the save finds them again.
struct WaybillProduct
{
    double waybill = 0;
    QString product; // without its trailing blanks
    friend bool operator==(const WaybillProduct&, const WaybillProduct&) = default;
};
size_t qHash(const WaybillProduct& key, size_t seed = 0);

// The waybill and product of a worksheet row's waybill and name cells; none for a waybill cell
// that is no number.
std::optional<WaybillProduct> waybillProductOf(const QString& waybill, const QString& product,
                                               const store::TextFormat& format);

// What the waybill table hands over on each waybill and product, read once for a save. A line
// whose number, product or quantity is blank or of another kind hands over nothing.
class HandedOver
{
public:
    // Nothing handed over.
    HandedOver() = default;
    // The lines of the products a save stores (texts as the grid holds them), the others passed
    // over without being decoded.
    static HandedOver read(const platform::Session& session, const QStringList& products);
    // None when the waybill table has no line of the waybill and product.
    std::optional<double> of(const WaybillProduct& key) const;
    // How many lines of the waybill table list the waybill and product.
    int linesOf(const WaybillProduct& key) const;

private:
    struct Lines
    {
        double quantity = 0;
        int count = 0;
    };
    QHash<WaybillProduct, Lines> m_lines;
};

// The worksheet rows (from row 1 on) of each waybill and product; a row whose waybill cell is no
// number is of none.
using RowsOfLines = QHash<WaybillProduct, QList<int>>;
RowsOfLines rowsOfEachWaybillProduct(const platform::TextGrid& grid,
                                     const store::TextFormat& format);

// After a store: the rows of the waybill and product show what is outstanding on them now.
void showOutstanding(platform::TextGrid& grid, const QList<int>& rows, qint64 left);

// "Принять всё сдаваемое кол-во" ticked: every row's accepted quantity becomes what is
// outstanding on it, once for each waybill and product (its later rows, which show the same
// quantity, are left empty); unticked, every accepted quantity is emptied. Each row done is a
// step of progress; it cannot be stopped, which would leave the box ticked over rows left empty.
void acceptAll(platform::TextGrid& grid, bool accept, const store::TextFormat& format,
               platform::Progress& progress);

} // namespace receipts::acceptance
