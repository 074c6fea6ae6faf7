#include "store/tables.h"

#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"

namespace store {

bool tables::tableFileExists(const QString& programFolder, const QString& fileName)
{
    return !DbfTable::findPath(fileName, programFolder).isEmpty();
}

QString tables::catalogTableRef(const QString& programFolder)
{
    return QLatin1Char('\'') + programFolder + catalogFile + QLatin1Char('\'');
}

void createTable(TQuery& query, const QString& name, const QString& columns)
{
    query.Close();
    query.SQL.Clear();
    query.SQL.Add(QStringLiteral("CREATE TABLE ") + name + QLatin1Char('(') + columns +
                  QLatin1Char(')'));
    try {
        query.Prepare();
        query.ExecSQL();
    } catch (...) {
        // The save that asked for the table shows this one message, whatever the cause.
        query.Close();
        throw TableFileError(QStringLiteral("Ошибка открытия таблицы"));
    }
    query.Close();
}

} // namespace store
