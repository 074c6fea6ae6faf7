#pragma once

// A little of every table, so that each window opens with content: one product in the
// catalogue, one balance, two waybill lines and one receipt.

#include "tests/support/tablebuilder.h"

#include <QString>

namespace windowtables {

inline const QString product = QStringLiteral("АБВГ.302123.045 Корпус приборный");

inline void write(const QString& folder)
{
    testsupport::catalogueTable()
        .record({product, "8000001", "12.50", "1.250", "01", "03", "123456"})
        .write(folder);
    testsupport::balanceTable()
        .record({"0001", "20261222", "8000001", product, "12.50", "1.250", "1", "72", "01", "03",
                 "40", "123456"})
        .write(folder);
    testsupport::waybillTable()
        .record({"1001", product, "20", "01", "12.50"})
        .record({"1002", "ЕЖЗИ.711000.010 ПЛАТА ПЕЧАТНАЯ", "5", "16", "1250.75"})
        .write(folder);
    testsupport::receiptTable()
        .record({"1", "1001", product, "20261221", "20", "8", "1"})
        .write(folder);
}

} // namespace windowtables
