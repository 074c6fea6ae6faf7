#pragma once

#include <QString>
#include <functional>

namespace store {

class TQuery;

// The four table files of the program folder, and the exact forms in which the program names
// them. Each access names a table the same way every time.
namespace tables {

// File names as they lie in the program folder.
inline const QString catalogFile = QStringLiteral("KACZCH.DBF"); // supplied, read only
inline const QString waybillFile = QStringLiteral("ARA.DBF");    // supplied, read only
inline const QString balanceFile = QStringLiteral("OSGP.DBF");   // written by the balance save
inline const QString receiptFile = QStringLiteral("Prin.dbf");   // written by the receipt save

// Whether the program folder holds the table file, by the engine's own lookup: a file whose
// name differs only in letter case counts, since every statement and table component takes it.
// A file without a single byte (a creation that a power loss cut short) counts as none.
bool tableFileExists(const QString& programFolder, const QString& fileName);

// What a save does before it writes: when the table file is not there, create makes it (the
// window's CreateTable). When create fails because another copy of the program made the table
// in the meantime, that table is taken; any other failure escapes.
void ensureTable(const QString& programFolder, const QString& fileName,
                 const std::function<void()>& create);

// The catalogue in statements: its full path between single quotes, a quote inside it doubled.
QString catalogTableRef(const QString& programFolder);

// The other tables in statements: the bare file name between single quotes.
inline const QString balanceRef = QStringLiteral("'OSGP.DBF'");
inline const QString receiptRef = QStringLiteral("'Prin.dbf'");
inline const QString waybillRef = QStringLiteral("'ARA.DBF'");

// The names CreateTable gets: the bare file name between double quotes.
inline const QString balanceCreateName = QStringLiteral("\"OSGP.DBF\"");
inline const QString receiptCreateName = QStringLiteral("\"Prin.dbf\"");

// The column lists of the two tables the program creates, exactly as the statements carry them
// (the balance list ends in one blank).
inline const QString balanceColumns =
    QStringLiteral("NKART CHARACTER(4), DOST DATE, CHTO CHARACTER(18), NCHTO CHARACTER(50), "
                   "OCN DECIMAL(12,2), VES DECIMAL(10,3), NKL CHARACTER(1), NSKL CHARACTER(2), "
                   "EI CHARACTER(2), CI CHARACTER(2), OST DECIMAL(5), KZK CHARACTER(6) ");
inline const QString receiptColumns = QStringLiteral(
    "NKL DECIMAL(2), NAKL CHARACTER(4), NCHTO CHARACTER(50), DOST DATE, KOL DECIMAL(10), "
    "NKOL DECIMAL(10), CI CHARACTER(2)");

} // namespace tables

// Creates a table through a query: clear its statement, add the one line
// "CREATE TABLE " + name + "(" + columns + ")", prepare, execute, and close the query after
// success and failure alike. A refused statement raises TableFileError whose first line is
// "Ошибка открытия таблицы" and whose next line is the engine's error, the cause.
void createTable(TQuery& query, const QString& name, const QString& columns);

} // namespace store
