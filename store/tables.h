#pragma once

#include "store/schemas.h"

#include <QString>
#include <functional>

namespace store {

class TQuery;

// What the program does with its table files; their names, fields and creation statements are
// in store/schemas.h.
namespace tables {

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

} // namespace tables

// Creates a table through a query: clear its statement, add the one line
// "CREATE TABLE " + name + "(" + columns + ")", prepare, execute, and close the query after
// success and failure alike. A refused statement raises TableFileError whose first line is
// "Ошибка открытия таблицы" and whose next line is the engine's error, the cause.
void createTable(TQuery& query, const QString& name, const QString& columns);

} // namespace store
