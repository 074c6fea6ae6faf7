#include "store/tables.h"

#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"

#include <QFileInfo>

namespace store {

bool tables::tableFileExists(const QString& programFolder, const QString& fileName)
{
    const QString path = DbfTable::findPath(fileName, programFolder);
    return !path.isEmpty() && QFileInfo(path).size() > 0;
}

void tables::ensureTable(const QString& programFolder, const QString& fileName,
                         const std::function<void()>& create)
{
    if (tableFileExists(programFolder, fileName))
        return;
    try {
        create();
    } catch (const Error&) {
        // Another copy's first save made it in the meantime; a table is only ever seen whole.
        if (!tableFileExists(programFolder, fileName))
            throw;
    }
}

QString tables::catalogTableRef(const QString& programFolder)
{
    // A quote inside the path is doubled, as the dialect reads it back.
    QString path = programFolder + catalogFile;
    path.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

void createTable(TQuery& query, const QString& name, const QString& columns)
{
    query.Close();
    query.SQL.Clear();
    query.SQL.Add(tables::createStatement(name, columns));
    try {
        query.Prepare();
        query.ExecSQL();
    } catch (const Error& error) {
        // The save that asked for the table shows this one message first, the cause after it.
        query.Close();
        throw TableFileError(QStringLiteral("Ошибка открытия таблицы\n") + error.message());
    } catch (...) {
        query.Close();
        throw TableFileError(QStringLiteral("Ошибка открытия таблицы"));
    }
    query.Close();
}

} // namespace store
