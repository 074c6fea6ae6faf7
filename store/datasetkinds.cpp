/*
 * Turns SQL text or a table name into an open data set over a DBF file. A query parses its text
 * once and keeps the result; ExecSQL takes a CREATE TABLE from it and makes the file, while Open
 * takes a SELECT, finds the file, checks the columns and hands table, record numbers and columns
 * to setResult of the base class. A table skips SQL and selects without a condition. The data
 * source passes a query's signals on to its own listeners.
 */
#include "store/dataset.h"

#include "store/dbftable.h"
#include "store/errors.h"
#include "store/sql.h"

#include <QDir>
#include <QFileInfo>

// The kinds of data set: a statement's (TQuery), a table file's (TTable), and the data source
// that tells a data grid what its query does.
namespace store {

namespace {

// A table named without an extension is the .DBF file of that name.
QString withTableSuffix(const QString& name)
{
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".DBF") : name;
}

} // namespace

// The text is kept beside its parsed form so that a later edit of SQL shows as a difference and
// leads to a new parse.
struct TQuery::Prepared
{
    QString text;
    sql::Statement statement;
};

TQuery::TQuery(const Environment& environment, QObject* parent) : DataSet(environment, parent) {}

TQuery::~TQuery() = default;

void TQuery::SetParam(const QString& name, const Value& value)
{
    // ":code", "Code" and "CODE" all become the key CODE, so a later value replaces an earlier one
    // however the name was written.
    QString key = name.toUpper();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    m_params.insert(key, value);
}

void TQuery::Reopen(const QString& statement, std::initializer_list<Param> params)
{
    Close();
    SQL.Clear();
    SQL.Add(statement);
    // Values are merged into m_params by name; this loop removes none that an earlier statement
    // left there.
    for (const Param& param : params)
        SetParam(param.name, param.value);
    Open();
    First();
}

void TQuery::Prepare()
{
    const QString text = SQL.text();
    // The parse finishes before m_prepared is touched, so if it throws, the former statement
    // stays, paired with its own text.
    auto prepared = std::make_unique<Prepared>(Prepared{text, sql::parse(text)});
    m_prepared = std::move(prepared);
}

void TQuery::ExecSQL()
{
    if (!m_prepared || m_prepared->text != SQL.text())
        Prepare();
    const auto* create = std::get_if<sql::CreateTableStatement>(&m_prepared->statement);
    if (!create)
        throw DataSetError(QStringLiteral("ExecSQL выполняет только CREATE TABLE; запрос SELECT "
                                          "открывается через Open"));
    const QString name = withTableSuffix(create->table);
    QString path;
    // A full path is taken as it stands; any other name must be a bare file name, so that a
    // relative path cannot lead out of the program folder.
    if (QDir::isAbsolutePath(name)) {
        path = name;
    } else {
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            throw TableFileError(
                QStringLiteral("Недопустимое имя таблицы «%1»: нужно имя файла без папки")
                    .arg(create->table));
        if (environment().programFolder.isEmpty())
            throw TableFileError(
                QStringLiteral("Не задана папка программы для таблицы «%1»").arg(name));
        path = environment().programFolder + name;
    }
    const QString file = QFileInfo(path).fileName();
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    bool valid = !file.isEmpty() && file != QStringLiteral(".") && file != QStringLiteral("..");
    // Only the last part of the path is checked, because the folders of a full path rightly hold
    // slashes and a drive colon.
    for (QChar c : file)
        valid = valid && c.unicode() >= 32 && !forbidden.contains(c);
    if (!valid)
        throw TableFileError(QStringLiteral("Недопустимое имя таблицы «%1»").arg(create->table));
    // A file that differs only in letter case is the same table to every other access; one
    // without a single byte is made again in its place.
    const QString found = DbfTable::findPath(path, environment().programFolder);
    if (!found.isEmpty() && QFileInfo(found).size() > 0)
        throw TableFileError(QStringLiteral("Таблица «%1» уже существует").arg(shownPath(path)));
    // An empty file is refilled under the name it has on the disk: STOCK.DBF asked for over an
    // empty stock.dbf writes stock.dbf, not a second file.
    DbfTable::create(found.isEmpty() ? path : found, create->columns);
}

void TQuery::Open()
{
    // Closing comes first, so a statement that fails below leaves the data set closed rather than
    // showing the old rows.
    Close();
    if (!m_prepared || m_prepared->text != SQL.text())
        Prepare();
    const auto* select = std::get_if<sql::SelectStatement>(&m_prepared->statement);
    if (!select)
        throw DataSetError(
            QStringLiteral("CREATE TABLE не возвращает записей: выполните его через ExecSQL"));
    const QString path =
        DbfTable::resolvePath(withTableSuffix(select->table), environment().programFolder);
    // A statement with a condition streams the file and keeps the records it finds alone.
    auto table = std::make_shared<DbfTable>(path, select->where ? DbfTable::Reading::HeaderOnly
                                                                : DbfTable::Reading::Whole);
    const QString tableName = QFileInfo(path).fileName();
    QList<int> columns;
    for (qsizetype i = 0; i < select->columns.size(); ++i) {
        // The index is also -1 for a name the file holds twice, so such a column is refused with
        // the same message.
        const int f = table->fieldIndex(select->columns[i]);
        if (f < 0)
            throw StatementError(
                QStringLiteral("Ошибка в запросе: в таблице «%1» нет поля «%2» (позиция %3)")
                    .arg(tableName, select->columns[i])
                    .arg(select->columnPositions[i]));
        table->requireReadable(f);
        columns.append(f);
    }
    if (select->where) {
        // Parameters are bound here and not in Prepare: a changed value needs a new Open but no
        // new parse.
        const sql::Filter filter(*select->where, *table, tableName, m_params, environment().format);
        sql::Selection selection = sql::selectFromFile(*table, filter);
        // A table opened by its header alone holds no records, so the bytes of those found travel
        // with their numbers.
        setResult(std::move(table), std::move(selection.recnos), m_requestLive, std::move(columns),
                  std::move(selection.records));
        return;
    }
    QList<qint64> recnos = sql::selectRecords(*table, nullptr);
    setResult(std::move(table), std::move(recnos), m_requestLive, std::move(columns));
}

bool TQuery::holdsWholeTable() const
{
    // The answer follows the statement last prepared, even if SQL was edited since; it is false
    // before the first parse and for CREATE TABLE.
    const auto* select =
        m_prepared ? std::get_if<sql::SelectStatement>(&m_prepared->statement) : nullptr;
    return select && !select->where;
}

TTable::TTable(const Environment& environment, QObject* parent) : DataSet(environment, parent) {}

TTable::~TTable() = default;

void TTable::SetTableName(const QString& path)
{
    if (Active())
        throw DataSetError(QStringLiteral("Нельзя сменить имя таблицы, пока открыта таблица «%1»: "
                                          "сначала закройте её")
                               .arg(m_tableName));
    m_tableName = path;
}

void TTable::Open()
{
    // Unlike a query, an open table is left as it is; reading the file anew takes a Close first.
    if (Active())
        return;
    // This must precede the suffix, which would turn an empty name into ".DBF".
    if (m_tableName.isEmpty())
        throw DataSetError(QStringLiteral("Не задано имя таблицы"));
    const QString path =
        DbfTable::resolvePath(withTableSuffix(m_tableName), environment().programFolder);
    auto table = std::make_shared<DbfTable>(path);
    QList<qint64> recnos = sql::selectRecords(*table, nullptr);
    setResult(std::move(table), std::move(recnos), true);
}

bool TTable::Locate(const QString& field, const QString& text, bool partialKey)
{
    return locateRow(field, text, partialKey);
}

TDataSource::TDataSource(TQuery* dataSet, QObject* parent) : QObject(parent), m_dataSet(dataSet)
{
    if (!dataSet)
        return;
    // Signals are joined straight to signals, and Qt drops the links when either object is
    // destroyed.
    connect(dataSet, &DataSet::opened, this, &TDataSource::opened);
    connect(dataSet, &DataSet::closed, this, &TDataSource::closed);
    connect(dataSet, &DataSet::currentChanged, this, &TDataSource::currentChanged);
    connect(dataSet, &DataSet::rowsChanged, this, &TDataSource::rowsChanged);
}

} // namespace store
