#pragma once

// What the receipts of each product have accepted so far, read once from the receipt scan and
// then asked for each grid row: the worksheet's outstanding quantity, the search's and the
// accepted view's totals.

#include "store/groupedsums.h"

#include <QtGlobal>

namespace platform {
struct Session;
}

namespace store {
class DataSet;
class TQuery;
} // namespace store

namespace receipts {

class AcceptedSums
{
public:
    // Nothing accepted.
    AcceptedSums();

    // The receipt scan: query2 over the whole receipt table, read once into the sums and left
    // open on its first record. Without a receipt table there is nothing accepted yet (query2 is
    // left closed with the scan's statement in it). A record that does not read raises what the
    // record-by-record reading raises.
    static AcceptedSums scan(store::TQuery& query2, const platform::Session& session);

    // What the receipts of the product and waybill number of row recNo (1..RecordCount()) of
    // the waybill lines have accepted: the receipts with an equal NCHTO and an NAKL equal to the
    // line's NAKL as the engine compares values, rounded to a whole number after each addition.
    // A receipt quantity that does not convert is raised here, by the first row that counts it.
    // Lines asked for in order cost least: the next ones are looked up together ahead of being
    // asked for, which holds while the lines' set stays open as it is.
    qint64 ofLine(const store::DataSet& lines, int recNo) const;

    // What the receipts of the product named on row recNo of the set (a waybill line or a
    // receipt) have accepted, whatever their waybill number; raised as ofLine.
    qint64 ofProduct(const store::DataSet& set, int recNo) const;

private:
    store::GroupedSums m_sums; // the receipts' NKOL
    int m_byLine = 0;          // by NCHTO and NAKL
    int m_byProduct = 0;       // by NCHTO
};

} // namespace receipts
