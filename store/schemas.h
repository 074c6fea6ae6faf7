#pragma once

#include "store/dbftable.h"

#include <QList>
#include <QString>

namespace store {

// The four table files of the program folder, and the exact forms in which the program names
// them. Each access names a table the same way every time.
namespace tables {

// File names as they lie in the program folder.
inline const QString catalogFile = QStringLiteral("KACZCH.DBF");  // supplied, read only
inline const QString waybillFile = QStringLiteral("ARA.DBF");     // supplied, read only
inline const QString balanceFile = QStringLiteral("OSGP.DBF");    // written by the balance save
inline const QString receiptFile = QStringLiteral("Prin.dbf");    // written by the receipt save
inline const QString journalFile = QStringLiteral("JOURNAL.DBF"); // every change of the two above

// The other tables in statements: the bare file name between single quotes.
inline const QString balanceRef = QStringLiteral("'OSGP.DBF'");
inline const QString receiptRef = QStringLiteral("'Prin.dbf'");
inline const QString waybillRef = QStringLiteral("'ARA.DBF'");

// The names CreateTable gets: the bare file name between double quotes.
inline const QString balanceCreateName = QStringLiteral("\"OSGP.DBF\"");
inline const QString receiptCreateName = QStringLiteral("\"Prin.dbf\"");
inline const QString journalCreateName = QStringLiteral("\"JOURNAL.DBF\"");

// The column lists of the two tables the program creates, exactly as the statements carry them
// (the balance list ends in one blank).
inline const QString balanceColumns =
    QStringLiteral("NKART CHARACTER(4), DOST DATE, CHTO CHARACTER(18), NCHTO CHARACTER(50), "
                   "OCN DECIMAL(12,2), VES DECIMAL(10,3), NKL CHARACTER(1), NSKL CHARACTER(2), "
                   "EI CHARACTER(2), CI CHARACTER(2), OST DECIMAL(5), KZK CHARACTER(6) ");
inline const QString receiptColumns = QStringLiteral(
    "NKL DECIMAL(2), NAKL CHARACTER(4), NCHTO CHARACTER(50), DOST DATE, KOL DECIMAL(10), "
    "NKOL DECIMAL(10), CI CHARACTER(2)");
// The journal of changes: one record for every record the program adds, changes or deletes in
// the balance and receipt tables, and for every reversal of a receipt. DATA and VREMYA: when
// (VREMYA "ЧЧ:ММ:СС"); KOMP and POLZ: the PC's name and the system user; NKL the storekeeper
// number as text; TABL the table's file name; OPER what was done; NKART, NAKL, NCHTO and DOST
// the record's key as the table holds it; KOLDO and KOLPOSLE the quantity before and after
// (blank for none: before an addition, after a deletion); PRICH the reason given.
inline const QString journalColumns = QStringLiteral(
    "DATA DATE, VREMYA CHARACTER(8), KOMP CHARACTER(24), POLZ CHARACTER(24), NKL CHARACTER(2), "
    "TABL CHARACTER(8), OPER CHARACTER(9), NKART CHARACTER(4), NAKL CHARACTER(4), "
    "NCHTO CHARACTER(50), DOST DATE, KOLDO DECIMAL(10), KOLPOSLE DECIMAL(10), PRICH CHARACTER(80)");

// The fields of the two supplied tables as the program reads them; the demonstration and
// benchmark tables are made in this layout.
inline const QList<ColumnDef> catalogFields = {
    {QStringLiteral("NCHTO"), 'C', 50, 0}, {QStringLiteral("CHTO"), 'C', 18, 0},
    {QStringLiteral("OCN"), 'N', 14, 2},   {QStringLiteral("VES"), 'N', 12, 3},
    {QStringLiteral("EI"), 'C', 2, 0},     {QStringLiteral("CI"), 'C', 2, 0},
    {QStringLiteral("KZK"), 'C', 6, 0},
};
inline const QList<ColumnDef> waybillFields = {
    {QStringLiteral("NAKL"), 'N', 6, 0}, {QStringLiteral("NCHTO"), 'C', 50, 0},
    {QStringLiteral("KOL"), 'N', 10, 0}, {QStringLiteral("CI"), 'C', 2, 0},
    {QStringLiteral("OCN"), 'N', 14, 2},
};

// The statement that creates a table: "CREATE TABLE " + name + "(" + columns + ")".
inline QString createStatement(const QString& name, const QString& columns)
{
    return QStringLiteral("CREATE TABLE ") + name + QLatin1Char('(') + columns + QLatin1Char(')');
}

} // namespace tables

} // namespace store
