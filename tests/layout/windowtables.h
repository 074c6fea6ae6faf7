#pragma once

// A little of every table, so that each window opens with content: one product in the
// catalogue, one balance, two waybill lines and one receipt.

#include "tests/support/tablebuilder.h"

#include <QString>

namespace windowtables {

inline const QString product = QStringLiteral("АБВГ.302123.045 Корпус приборный");

inline void write(const QString& folder)
{
    testsupport::TableBuilder(QStringLiteral("KACZCH.DBF"))
        .field(QStringLiteral("NCHTO"), 'C', 50)
        .field(QStringLiteral("CHTO"), 'C', 18)
        .field(QStringLiteral("OCN"), 'N', 14, 2)
        .field(QStringLiteral("VES"), 'N', 12, 3)
        .field(QStringLiteral("EI"), 'C', 2)
        .field(QStringLiteral("CI"), 'C', 2)
        .field(QStringLiteral("KZK"), 'C', 6)
        .record({product, "8000001", "12.50", "1.250", "01", "03", "123456"})
        .write(folder);
    testsupport::TableBuilder(QStringLiteral("OSGP.DBF"))
        .field(QStringLiteral("NKART"), 'C', 4)
        .field(QStringLiteral("DOST"), 'D', 8)
        .field(QStringLiteral("CHTO"), 'C', 18)
        .field(QStringLiteral("NCHTO"), 'C', 50)
        .field(QStringLiteral("OCN"), 'N', 12, 2)
        .field(QStringLiteral("VES"), 'N', 10, 3)
        .field(QStringLiteral("NKL"), 'C', 1)
        .field(QStringLiteral("NSKL"), 'C', 2)
        .field(QStringLiteral("EI"), 'C', 2)
        .field(QStringLiteral("CI"), 'C', 2)
        .field(QStringLiteral("OST"), 'N', 5)
        .field(QStringLiteral("KZK"), 'C', 6)
        .record({"0001", "20261222", "8000001", product, "12.50", "1.250", "1", "72", "01", "03",
                 "40", "123456"})
        .write(folder);
    testsupport::TableBuilder(QStringLiteral("ARA.DBF"))
        .field(QStringLiteral("NAKL"), 'N', 6)
        .field(QStringLiteral("NCHTO"), 'C', 50)
        .field(QStringLiteral("KOL"), 'N', 10)
        .field(QStringLiteral("CI"), 'C', 2)
        .field(QStringLiteral("OCN"), 'N', 14, 2)
        .record({"1001", product, "20", "01", "12.50"})
        .record({"1002", "ЕЖЗИ.711000.010 ПЛАТА ПЕЧАТНАЯ", "5", "16", "1250.75"})
        .write(folder);
    testsupport::TableBuilder(QStringLiteral("Prin.dbf"))
        .field(QStringLiteral("NKL"), 'N', 2)
        .field(QStringLiteral("NAKL"), 'C', 4)
        .field(QStringLiteral("NCHTO"), 'C', 50)
        .field(QStringLiteral("DOST"), 'D', 8)
        .field(QStringLiteral("KOL"), 'N', 10)
        .field(QStringLiteral("NKOL"), 'N', 10)
        .field(QStringLiteral("CI"), 'C', 2)
        .record({"1", "1001", product, "20261221", "20", "8", "1"})
        .write(folder);
}

} // namespace windowtables
