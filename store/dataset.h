#pragma once

#include "store/dbftable.h"
#include "store/value.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <optional>

namespace store {

// What every data component needs to know about where it runs: the program folder (with its
// trailing separator), where bare table names are looked up, and the text format of values.
struct Environment
{
    QString programFolder;
    TextFormat format;
};

// The statement text of a query, line by line, as the windows build it.
class StatementText
{
public:
    void Clear() { m_lines.clear(); }
    void Add(const QString& line) { m_lines.append(line); }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QStringList m_lines;
};

// Where the records of a set's rows are, for DataSet and ResultRows: in the table's records, or,
// for a statement with a condition, in the records its scan copied out; records written or read
// again through the set since it was opened are held apart, row by row, and come first. They
// are held by row, not by record number: after another program sorted the table, a row whose
// record moved follows it to a number that another row of the set may still know.
struct RowRecords
{
    std::shared_ptr<const DbfTable> table;
    QList<qint64> recnos;   // by row
    QByteArray kept;        // records a scan copied out, one after another
    QList<qint64> keptAt;   // by row: its record's index in kept; -1 for a row added since
    bool scanned = false;   // whether the records come from kept
    QList<qint32> heldAt;   // by row: its record's index in held, -1 for none; empty: none
    QList<QByteArray> held; // records as written or read again through the set

    int count() const { return int(recnos.size()); }
    QByteArrayView record(int row) const
    {
        if (!heldAt.isEmpty() && heldAt[row] >= 0)
            return QByteArrayView(held[heldAt[row]]);
        // A row added since has no record among the kept ones: without its own it reads the
        // table's, as the rows of a set without a condition do.
        if (scanned && keptAt[row] >= 0)
            return QByteArrayView(kept.constData() + keptAt[row] * table->recordLength(),
                                  table->recordLength());
        return table->record(recnos[row]);
    }
    // From now on the row reads record.
    void hold(int row, const QByteArray& record)
    {
        if (heldAt.isEmpty())
            heldAt = QList<qint32>(recnos.size(), -1);
        if (heldAt[row] >= 0) {
            held[heldAt[row]] = record;
        } else {
            heldAt[row] = qint32(held.size());
            held.append(record);
        }
    }
    void dropHeld()
    {
        heldAt.clear();
        held.clear();
    }
    void append(qint64 recno)
    {
        recnos.append(recno);
        if (scanned)
            keptAt.append(-1);
        if (!heldAt.isEmpty())
            heldAt.append(-1);
    }
    void removeAt(int row)
    {
        recnos.removeAt(row);
        if (scanned)
            keptAt.removeAt(row);
        if (!heldAt.isEmpty())
            heldAt.removeAt(row); // its held record stays unused until the rows are read again
    }
};

// The rows of an open set as they stand, held apart from the set: a grid that paints its rows
// only when they are shown keeps them while the set is closed, reopened with another statement
// or written. Rows are numbered from 0 here. The records stay as they were when taken: the rows
// read a snapshot of the table (DbfTable::snapshot), which the set's later writes, catch-ups
// and rereads leave as it was.
class ResultRows
{
public:
    int count() const { return m_rows.count(); }
    // The record of a row, flag byte first; decode its fields with table().
    QByteArrayView record(int row) const { return m_rows.record(row); }
    const DbfTable& table() const { return *m_rows.table; }
    int field(const QString& name) const; // the field's index in table(); -1 when not in the set

private:
    friend class DataSet;
    RowRecords m_rows;
    QHash<QString, int> m_fieldByName; // upper-case name -> field index
};

// The operations that TQuery and TTable share: a current record in an open set of rows, field
// values by name, and the edit/insert/post cycle. Rows are numbered from 1 (RecNo).
class DataSet : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Inactive,
        Browse,
        Edit,
        Insert
    };

    explicit DataSet(const Environment& environment, QObject* parent = nullptr);
    ~DataSet() override;

    const Environment& environment() const { return m_environment; }

    bool Active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    virtual void Open() = 0;
    void Close();

    void First();
    void Next();
    bool Eof() const; // true once Next has passed the last row, and on an empty set
    int RecordCount() const;
    int RecNo() const;        // 1-based position of the current row; 0 when there is none
    void SetRecNo(int recNo); // positions the set on that row

    // Field values of the current row (the edit buffer while editing or inserting). An unknown
    // field name or a closed set: DataSetError.
    Value FieldByName(const QString& name) const;
    // The field value turned into text (Null: ConversionError).
    QString FieldText(const QString& name) const;
    // Assignment converts to the field's kind; only while editing or inserting.
    void SetFieldValue(const QString& name, const Value& value);
    void SetFieldText(const QString& name, const QString& text)
    {
        SetFieldValue(name, Value::text(text));
    }

    // Random access for views (the data grid): the value of a field on row 1..RecordCount().
    Value valueAt(int recNo, const QString& name) const;
    QStringList fieldNames() const;
    // For readers that go through many rows at once (a grid painting its rows, a join over two
    // results): the table behind the open set, the index of a field in it (an unknown name:
    // DataSetError, as FieldByName), and the record of row 1..RecordCount() as the set sees it,
    // flag byte first, valid until the set is closed, reopened, caught up or written. Decode a
    // field with resultTable().fieldValue / fieldText or read its bytes at FieldInfo::offset + 1.
    // The records are read through recordAt only: the table of a statement with a condition
    // holds none itself (its scan kept the rows' records apart).
    const DbfTable& resultTable() const;
    int resultField(const QString& name) const;
    QByteArrayView recordAt(int recNo) const;
    // The open set's rows, to be kept after the set moves on (DataSetError when closed).
    std::shared_ptr<const ResultRows> resultRows() const;
    // The width of a field in its table file: a text longer than that is cut when stored.
    int FieldWidth(const QString& name) const;

    void Edit();
    void Insert();
    // Writes the buffer to the table file. Without LockTable held it is flushed to disk before
    // Post returns; under a held lock it is in the file at once (every set of the process and
    // other copies reading the file see it) and on disk once the lock is committed or released.
    void Post();
    void Cancel(); // drops the buffer
    void Delete(); // deletes the current row's record from the table file (flushed as Post)

    // The fields that identify a record of the open set (until it is closed or reopened): an
    // edited row's Post and Delete write the record at the row's number only while the file
    // still holds one with these fields as the set read them there. When another program has
    // packed, sorted or restored the table since, they write the one live record that holds
    // them instead, and the row follows it; when there is none, or more than one, they write
    // nothing and raise RecordChangedError naming the table. Without key fields the whole
    // record as read identifies it. An unknown field name: DataSetError. A set that holds its
    // whole table reads its rows again whenever a write finds the table's record numbers
    // changed (the record moved, or the file shrank): the current row is then the record
    // posted, or the one after the record deleted.
    void SetKeyFields(const QStringList& names);

    // For a save that other copies of the program may run on the same folder at the same time:
    // takes the write lock of the open set's table file and holds it until the lock is
    // released, so that what the save reads between a search and its post cannot change
    // meanwhile. Posts and deletes of this process to the file go under it and reach the disk
    // at its commit(): a save commits before it reports a row stored, and releases the lock
    // before any message.
    [[nodiscard]] TableWriteLock LockTable();
    // Brings an open set that holds every record of its table (a table component, a query
    // without WHERE) up to the file: the records appended since it was opened or last caught
    // up, by this copy or any other, become its last rows. Reads only what was appended. A file
    // that shrank since (packed, or a backup put back, by another program) is read again
    // whole: the set's rows are then its live records, numbered anew from the first, which is
    // current. A query with WHERE: DataSetError.
    struct CaughtUp
    {
        int added = 0;          // rows added at the end
        bool readAgain = false; // the rows were read again whole: no row number known holds
    };
    CaughtUp CatchUp();
    // Reads the current row's record again from the file, so that what another copy wrote to
    // it since is seen. True when the record is still there. False when it has been deleted
    // meanwhile: the row is then dropped from the set, the rows after it move up and the
    // current row is the next one. Also false when its number no longer holds it: the file
    // ends before it or, with key fields, another record is there (another program packed,
    // sorted or restored the table). A set that holds every record of its table is then read
    // again whole, as CatchUp does, so that the record is to be looked up again in it; in any
    // other set the row is dropped.
    bool RereadCurrent();
    // How many times the set has read its rows: each Open, and each time they were read again
    // whole (CatchUp, RereadCurrent, or a write that found the table renumbered). Row numbers
    // taken before it changed may name other records now.
    int rowsReadings() const { return m_rowsReadings; }

signals:
    void opened();
    void closed();
    void currentChanged(); // another row became current
    void rowsChanged();    // a row was edited, added or deleted

protected:
    // Set by Open(): the table file and the records of the result, in result order: read from
    // the table (kept empty), or the records a scan copied out, one after another (the table
    // then holds none). columns: the fields of a column list (field indexes in result order;
    // empty: all).
    void setResult(std::shared_ptr<DbfTable> table, QList<qint64> recnos, bool live,
                   QList<int> columns = {}, std::optional<QByteArray> kept = std::nullopt);
    virtual bool canModify() const = 0;
    // Whether the open set holds every live record of its table, so that CatchUp may add the
    // records appended since.
    virtual bool holdsWholeTable() const = 0;
    // The search behind TTable::Locate, over the rows of the open set in their order.
    bool locateRow(const QString& field, const QString& text, bool partialKey);

private:
    struct Result;
    const Result& openResult() const; // DataSetError when closed
    // The rows of a set that holds its whole table, read again from the file as it is now; the
    // current row is then the first whose record number is currentRecno or after it (the last
    // row when none is).
    void readRowsAgain(qint64 currentRecno = 0);
    // After a write that found the table's record numbers no longer the set's (its record had
    // moved, or the file was read again whole because another program packed it): a set of the
    // whole table reads its rows again, on currentRecno, and true is returned. A set with a
    // condition keeps its rows, whose records its scan read.
    bool readAgainIfRenumbered(bool renumbered, qint64 currentRecno);
    // The row's record as the set read it, with the set's key fields.
    RecordIdentity identityOf(int row) const;
    void requireBrowse(const char* operation) const;
    Environment m_environment;
    State m_state = State::Inactive;
    std::unique_ptr<Result> m_result;
    int m_rowsReadings = 0;
};

// A statement over one table: SELECT (Open) or CREATE TABLE (Prepare, ExecSQL). Values typed by
// a user or taken from a grid are bound parameters (:name), never statement text. With
// RequestLive on, Edit/Post and Delete of a result row write the table record behind it.
// A result holds the rows that matched when it was opened.
class TQuery : public DataSet
{
    Q_OBJECT
public:
    explicit TQuery(const Environment& environment, QObject* parent = nullptr);
    ~TQuery() override;

    StatementText SQL;

    void SetParam(const QString& name, const Value& value);
    void SetParamText(const QString& name, const QString& text)
    {
        SetParam(name, Value::text(text));
    }
    void SetParamNumber(const QString& name, double number)
    {
        SetParam(name, Value::number(number));
    }

    // One named value for a statement's parameter.
    struct Param
    {
        QString name;
        Value value;
    };
    // Closes the query, makes statement its whole text, sets the parameters (those set before
    // stay), opens it and makes its first record current.
    void Reopen(const QString& statement, std::initializer_list<Param> params = {});

    bool RequestLive() const { return m_requestLive; }
    void SetRequestLive(bool live) { m_requestLive = live; }

    void Prepare(); // parses the statement; StatementError when refused
    void ExecSQL(); // runs a statement that yields no rows (CREATE TABLE)
    void Open() override;

protected:
    bool canModify() const override { return m_requestLive; }
    bool holdsWholeTable() const override;

private:
    bool m_requestLive = false;
    QHash<QString, Value> m_params; // by upper-cased name
    struct Prepared;
    std::unique_ptr<Prepared> m_prepared;
};

// One table file in its own order.
class TTable : public DataSet
{
    Q_OBJECT
public:
    explicit TTable(const Environment& environment, QObject* parent = nullptr);
    ~TTable() override;

    QString TableName() const { return m_tableName; }
    void SetTableName(const QString& path); // a full path; while open: DataSetError
    void SetActive(bool active)
    {
        if (active)
            Open();
        else
            Close();
    }
    void Open() override;

    // Makes current the first record in table order whose field equals text (partialKey off)
    // or begins with it (partialKey on), case-sensitive, trailing blanks of the field not
    // counted. Returns whether one was found; when not, the current record stays.
    bool Locate(const QString& field, const QString& text, bool partialKey);

protected:
    bool canModify() const override { return true; }
    bool holdsWholeTable() const override { return true; }

private:
    QString m_tableName;
};

// Tells a data grid what its query does: opened, closed, moved, changed. The grid reads rows
// through DataSet::valueAt. A data source has no state of its own.
class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(TQuery* dataSet, QObject* parent = nullptr);
    TQuery* DataSet() const { return m_dataSet; }

signals:
    void opened();
    void closed();
    void currentChanged();
    void rowsChanged();

private:
    TQuery* m_dataSet;
};

} // namespace store
