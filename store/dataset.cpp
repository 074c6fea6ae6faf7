#include "store/dataset.h"

#include "store/conversions.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/keyindex.h"
#include "store/text.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace store {

namespace {

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

QByteArrayView trimmedField(QByteArrayView record, const FieldInfo& info)
{
    return withoutPadding(record.sliced(info.offset + 1, info.width));
}

std::string_view asKey(QByteArrayView bytes)
{
    return std::string_view(bytes.data(), size_t(bytes.size()));
}

// The rows of an open set by the trimmed bytes of one text field, for Locate. Built for the
// rows the set held then; rows added since are looked at one by one (they come after every
// indexed row).
class LocateIndex
{
public:
    template <typename RecordAt>
    LocateIndex(int field, const FieldInfo& info, int count, RecordAt recordAt)
        : m_field(field), m_count(count)
    {
        m_index.reserve(size_t(count));
        for (int row = 0; row < count; ++row)
            m_index.add(asKey(trimmedField(recordAt(row), info)), row);
        m_index.build();
    }

    int field() const { return m_field; }
    int count() const { return m_count; }

    // The first indexed row whose value equals key (or begins with it); -1 when none.
    int first(QByteArrayView key, bool partialKey) const
    {
        return m_index.first(asKey(key), partialKey);
    }

private:
    int m_field;
    int m_count;
    KeyIndex<char> m_index;
};

} // namespace

// What an open data set holds. The records' bytes come from the table as read when it was
// opened, or from what the scan of a statement with a condition kept; records written or read
// again through this set since are held apart by row (RowRecords::hold), so that a row shows
// what was posted without the whole result being copied.
struct DataSet::Result
{
    std::shared_ptr<DbfTable> table; // the one rows.table points to, for writing
    QString tableName;               // file name, for messages
    RowRecords rows;
    QList<int> columns;              // field indexes in result order
    QStringList names;               // their names, upper case
    QHash<QString, int> fieldByName; // upper-case name -> field index
    bool live = false;
    QList<int> keyFields; // field indexes that identify a record; empty: the whole record
    int row = -1;         // current row, 0-based; -1 when the set is empty
    bool eof = true;
    QByteArray buffer; // Edit/Insert
    qint64 editRecno = 0;
    // Locate: a set searched more than once by one text field gets an index of it, kept while
    // the set's rows stay where they are and the indexed values do not change.
    int lastLocateField = -1;
    std::unique_ptr<LocateIndex> locateIndex;

    int count() const { return rows.count(); }
    QByteArrayView record(int r) const { return rows.record(r); }

    int field(const QString& name) const
    {
        auto it = fieldByName.constFind(name);
        if (it == fieldByName.constEnd())
            it = fieldByName.constFind(name.toUpper());
        if (it == fieldByName.constEnd())
            throw DataSetError(QStringLiteral("Поле «%1» не найдено в наборе данных таблицы «%2»")
                                   .arg(name, tableName));
        table->requireReadable(it.value());
        return it.value();
    }
};

DataSet::DataSet(const Environment& environment, QObject* parent)
    : QObject(parent), m_environment(environment)
{}

DataSet::~DataSet() = default;

const DataSet::Result& DataSet::openResult() const
{
    if (!m_result)
        throw DataSetError(QStringLiteral("Набор данных закрыт: сначала откройте его"));
    return *m_result;
}

void DataSet::requireBrowse(const char* operation) const
{
    openResult();
    if (m_state == State::Edit || m_state == State::Insert)
        throw DataSetError(QStringLiteral("%1 невозможно, пока запись таблицы «%2» редактируется: "
                                          "сначала сохраните (Post) или отмените (Cancel) её")
                               .arg(QLatin1String(operation), m_result->tableName));
}

void DataSet::setResult(std::shared_ptr<DbfTable> table, QList<qint64> recnos, bool live,
                        QList<int> columns, std::optional<QByteArray> kept)
{
    auto result = std::make_unique<Result>();
    result->tableName = fileNameOf(table->path());
    if (columns.isEmpty()) {
        for (int i = 0; i < table->fields().size(); ++i)
            columns.append(i);
    }
    for (int f : columns) {
        const QString name = table->fields()[f].name.toUpper();
        result->names.append(name);
        if (!result->fieldByName.contains(name))
            result->fieldByName.insert(name, f);
    }
    result->table = std::move(table);
    result->rows.table = result->table;
    result->rows.recnos = std::move(recnos);
    if (kept) {
        result->rows.scanned = true;
        result->rows.kept = std::move(*kept);
        result->rows.keptAt.resize(result->rows.recnos.size());
        for (qsizetype i = 0; i < result->rows.keptAt.size(); ++i)
            result->rows.keptAt[i] = i;
    }
    result->columns = std::move(columns);
    result->live = live;
    result->row = result->count() > 0 ? 0 : -1;
    result->eof = result->count() == 0;
    m_result = std::move(result);
    m_state = State::Browse;
    ++m_rowsReadings;
    emit opened();
    emit currentChanged();
}

void DataSet::Close()
{
    if (m_state == State::Inactive)
        return;
    m_result.reset(); // an unposted Edit or Insert is dropped, never written
    m_state = State::Inactive;
    emit closed();
}

void DataSet::First()
{
    requireBrowse("First");
    m_result->row = m_result->count() > 0 ? 0 : -1;
    m_result->eof = m_result->count() == 0;
    emit currentChanged();
}

void DataSet::Next()
{
    requireBrowse("Next");
    if (m_result->row + 1 < m_result->count()) {
        ++m_result->row;
        emit currentChanged();
    } else {
        m_result->eof = true;
    }
}

bool DataSet::Eof() const
{
    return !m_result || m_result->eof;
}

int DataSet::RecordCount() const
{
    return openResult().count();
}

int DataSet::RecNo() const
{
    return m_result ? m_result->row + 1 : 0;
}

void DataSet::SetRecNo(int recNo)
{
    requireBrowse("RecNo");
    if (recNo < 1 || recNo > m_result->count())
        throw DataSetError(QStringLiteral("Нет записи с номером %1 в наборе данных таблицы «%2» "
                                          "(записей: %3)")
                               .arg(recNo)
                               .arg(m_result->tableName)
                               .arg(m_result->count()));
    m_result->row = recNo - 1;
    m_result->eof = false;
    emit currentChanged();
}

Value DataSet::FieldByName(const QString& name) const
{
    const Result& r = openResult();
    const int field = r.field(name);
    if (m_state == State::Edit || m_state == State::Insert)
        return r.table->fieldValue(QByteArrayView(r.buffer), field);
    if (r.row < 0)
        return Value();
    return r.table->fieldValue(r.record(r.row), field);
}

QString DataSet::FieldText(const QString& name) const
{
    const Value value = FieldByName(name);
    try {
        return toText(value, m_environment.format);
    } catch (const ConversionError& e) {
        throw ConversionError(QStringLiteral("Поле «%1» таблицы «%2», запись %3: %4")
                                  .arg(name.toUpper(), m_result->tableName)
                                  .arg(m_result->row + 1)
                                  .arg(e.message()));
    }
}

void DataSet::SetFieldValue(const QString& name, const Value& value)
{
    const Result& r = openResult();
    const int field = r.field(name);
    if (m_state != State::Edit && m_state != State::Insert)
        throw DataSetError(QStringLiteral("Поле «%1» таблицы «%2» можно изменить только после "
                                          "Edit или Insert")
                               .arg(name.toUpper(), r.tableName));
    r.table->encodeField(m_result->buffer, field, value, m_environment.format);
}

Value DataSet::valueAt(int recNo, const QString& name) const
{
    const Result& r = openResult();
    const int field = r.field(name);
    if (recNo < 1 || recNo > r.count())
        throw DataSetError(QStringLiteral("Нет записи с номером %1 в наборе данных таблицы «%2»")
                               .arg(recNo)
                               .arg(r.tableName));
    return r.table->fieldValue(r.record(recNo - 1), field);
}

const DbfTable& DataSet::resultTable() const
{
    return *openResult().table;
}

int DataSet::resultField(const QString& name) const
{
    return openResult().field(name);
}

QByteArrayView DataSet::recordAt(int recNo) const
{
    const Result& r = openResult();
    if (recNo < 1 || recNo > r.count())
        throw DataSetError(QStringLiteral("Нет записи с номером %1 в наборе данных таблицы «%2»")
                               .arg(recNo)
                               .arg(r.tableName));
    return r.record(recNo - 1);
}

std::shared_ptr<const ResultRows> DataSet::resultRows() const
{
    const Result& r = openResult();
    auto rows = std::make_shared<ResultRows>();
    rows->m_rows = r.rows;
    rows->m_rows.table = r.table->snapshot();
    rows->m_fieldByName = r.fieldByName;
    return rows;
}

int ResultRows::field(const QString& name) const
{
    auto it = m_fieldByName.constFind(name);
    if (it == m_fieldByName.constEnd())
        it = m_fieldByName.constFind(name.toUpper());
    return it == m_fieldByName.constEnd() ? -1 : it.value();
}

int DataSet::FieldWidth(const QString& name) const
{
    if (!m_result)
        throw DataSetError(QStringLiteral("Набор данных закрыт: поле «%1» недоступно").arg(name));
    return m_result->table->fields().at(m_result->field(name)).width;
}

QStringList DataSet::fieldNames() const
{
    return m_result ? m_result->names : QStringList();
}

namespace {

[[noreturn]] void readOnly(const QString& tableName)
{
    throw DataSetError(
        QStringLiteral("Набор данных таблицы «%1» только для чтения: изменять и удалять записи "
                       "можно лишь в запросе с RequestLive")
            .arg(tableName));
}

} // namespace

void DataSet::Edit()
{
    const Result& r = openResult();
    if (m_state == State::Edit)
        return;
    requireBrowse("Edit");
    if (!r.live || !canModify())
        readOnly(r.tableName);
    if (r.row < 0)
        throw DataSetError(
            QStringLiteral("Нет текущей записи для изменения в таблице «%1»").arg(r.tableName));
    m_result->buffer = r.record(r.row).toByteArray();
    m_result->buffer[0] = ' ';
    m_result->editRecno = r.rows.recnos[r.row];
    m_state = State::Edit;
}

void DataSet::Insert()
{
    const Result& r = openResult();
    if (m_state == State::Insert)
        return;
    requireBrowse("Insert");
    if (!r.live || !canModify())
        readOnly(r.tableName);
    m_result->buffer = r.table->blankRecord();
    m_state = State::Insert;
}

void DataSet::Post()
{
    openResult();
    Result& r = *m_result;
    if (m_state == State::Edit) {
        if (r.locateIndex) {
            const FieldInfo& info = r.table->fields()[r.locateIndex->field()];
            const QByteArrayView before = r.record(r.row);
            if (trimmedField(before, info) != trimmedField(QByteArrayView(r.buffer), info))
                r.locateIndex.reset();
        }
        const int wholeReads = r.table->wholeReads();
        const qint64 written = r.table->writeRecord(r.editRecno, r.buffer, identityOf(r.row));
        const QByteArray posted = std::exchange(r.buffer, {});
        m_state = State::Browse;
        if (readAgainIfRenumbered(written != r.editRecno || r.table->wholeReads() != wholeReads,
                                  written))
            return;
        // Moved by another program: the row follows its record; the other rows of a set with a
        // condition keep the records its scan read.
        r.rows.recnos[r.row] = written;
        r.rows.hold(r.row, posted);
        emit rowsChanged();
    } else if (m_state == State::Insert) {
        const int wholeReads = r.table->wholeReads();
        const qint64 recno = r.table->appendRecord(r.buffer);
        const QByteArray posted = std::exchange(r.buffer, {});
        m_state = State::Browse;
        if (readAgainIfRenumbered(r.table->wholeReads() != wholeReads, recno))
            return;
        r.rows.append(recno);
        r.rows.hold(r.count() - 1, posted);
        r.row = r.count() - 1;
        r.eof = false;
        emit rowsChanged();
        emit currentChanged();
    } else {
        throw DataSetError(
            QStringLiteral("Post без Edit или Insert в таблице «%1»").arg(r.tableName));
    }
}

void DataSet::Cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_result->buffer.clear();
    m_state = State::Browse;
}

void DataSet::Delete()
{
    const Result& r = openResult();
    if (m_state == State::Insert) {
        Cancel(); // the record being inserted is not in the file yet
        return;
    }
    if (!r.live || !canModify())
        readOnly(r.tableName);
    if (r.row < 0)
        throw DataSetError(
            QStringLiteral("Нет текущей записи для удаления в таблице «%1»").arg(r.tableName));
    Result& w = *m_result;
    const qint64 recno = w.rows.recnos[w.row];
    const int wholeReads = w.table->wholeReads();
    const qint64 deleted = w.table->deleteRecord(recno, identityOf(w.row));
    w.locateIndex.reset(); // the rows after it move up
    Cancel();
    if (readAgainIfRenumbered(deleted != recno || w.table->wholeReads() != wholeReads, deleted))
        return; // on the record after the deleted one
    // Only the row goes: when its record had moved, the number it was found at may be the one
    // another row of the set still knows, and that row keeps its record.
    w.rows.removeAt(w.row);
    if (w.row >= w.count())
        w.row = w.count() - 1;
    w.eof = w.count() == 0;
    emit rowsChanged();
    emit currentChanged();
}

void DataSet::SetKeyFields(const QStringList& names)
{
    openResult();
    Result& r = *m_result;
    QList<int> fields;
    for (const QString& name : names)
        fields.append(r.field(name));
    r.keyFields = fields;
}

RecordIdentity DataSet::identityOf(int row) const
{
    const Result& r = *m_result;
    return RecordIdentity{r.record(row).toByteArray(), r.keyFields};
}

TableWriteLock DataSet::LockTable()
{
    return openResult().table->lockForWriting();
}

void DataSet::readRowsAgain(qint64 currentRecno)
{
    Result& r = *m_result;
    r.table->refresh();
    r.rows.recnos.clear();
    r.rows.dropHeld();
    r.table->forEachLive([&](qint64 recno, QByteArrayView) { r.rows.recnos.append(recno); });
    r.locateIndex.reset();
    r.lastLocateField = -1;
    ++m_rowsReadings;
    const auto current =
        std::lower_bound(r.rows.recnos.cbegin(), r.rows.recnos.cend(), currentRecno);
    r.row = r.count() == 0                    ? -1
            : current == r.rows.recnos.cend() ? r.count() - 1
                                              : int(current - r.rows.recnos.cbegin());
    r.eof = r.count() == 0;
    emit rowsChanged();
    emit currentChanged();
}

bool DataSet::readAgainIfRenumbered(bool renumbered, qint64 currentRecno)
{
    if (!renumbered || !holdsWholeTable())
        return false;
    readRowsAgain(currentRecno);
    return true;
}

DataSet::CaughtUp DataSet::CatchUp()
{
    requireBrowse("CatchUp");
    if (!holdsWholeTable())
        throw DataSetError(
            QStringLiteral("Набор данных таблицы «%1» отобран условием: дочитать в него новые "
                           "записи нельзя, откройте его заново")
                .arg(m_result->tableName));
    Result& r = *m_result;
    const std::optional<qint64> held = r.table->catchUp();
    if (!held) {
        readRowsAgain();
        return {0, true};
    }
    const qint64 before = *held;
    const qint64 last = r.table->recordSlots();
    int added = 0;
    for (qint64 recno = before + 1; recno <= last; ++recno) {
        if (!r.table->isDeleted(recno)) {
            r.rows.append(recno);
            ++added;
        }
    }
    if (added == 0)
        return {};
    if (r.row < 0) {
        r.row = 0;
        r.eof = false;
        emit currentChanged();
    }
    emit rowsChanged();
    return {added, false};
}

bool DataSet::RereadCurrent()
{
    requireBrowse("RereadCurrent");
    Result& r = *m_result;
    if (r.row < 0)
        return false;
    const qint64 recno = r.rows.recnos[r.row];
    const QByteArray before = r.record(r.row).toByteArray();
    const QByteArray now = r.table->recordInFile(recno);
    // The number no longer holds the record: the file was packed, sorted or restored since, so
    // no other number of the set is to be trusted either.
    const bool moved =
        now.isEmpty() || (!r.keyFields.isEmpty() && !r.table->holdsKey(now, identityOf(r.row)));
    if (moved && holdsWholeTable()) {
        readRowsAgain();
        return false;
    }
    if (moved || now.front() == '*') {
        r.locateIndex.reset(); // the rows after it move up
        r.rows.removeAt(r.row);
        if (r.row >= r.count())
            r.row = r.count() - 1;
        r.eof = r.count() == 0;
        emit rowsChanged();
        emit currentChanged();
        return false;
    }
    if (r.locateIndex) {
        const FieldInfo& info = r.table->fields()[r.locateIndex->field()];
        if (trimmedField(QByteArrayView(before), info) != trimmedField(now, info))
            r.locateIndex.reset();
    }
    r.rows.hold(r.row, now);
    if (now != QByteArrayView(before))
        emit rowsChanged();
    return true;
}

bool DataSet::locateRow(const QString& fieldName, const QString& text, bool partialKey)
{
    requireBrowse("Locate");
    Result& r = *m_result;
    const int field = r.field(fieldName);
    const FieldInfo& info = r.table->fields()[field];
    // Trailing blanks of the field never count; for a whole-field match neither do the text's.
    const QString key = partialKey ? text : withoutTrailingBlanks(text).toString();
    int found = -1;
    if (info.readable && info.type == 'C') {
        const std::optional<QByteArray> encoded = encodeExactly(key, r.table->codePage());
        if (!encoded)
            return false; // a character the table cannot hold is in no record
        const QByteArray& bytes = *encoded;
        const auto matches = [&](int i) {
            const QByteArrayView value = trimmedField(r.record(i), info);
            return partialKey ? value.startsWith(bytes) : value == bytes;
        };
        // The first search of a field scans; a second one builds the index, so a save that
        // locates every grid row by name reads the table once instead of once per row.
        if (!r.locateIndex || r.locateIndex->field() != field) {
            if (r.lastLocateField == field) {
                r.locateIndex = std::make_unique<LocateIndex>(
                    field, info, r.count(), [&](int row) { return r.record(row); });
            }
            r.lastLocateField = field;
        }
        if (r.locateIndex && r.locateIndex->field() == field) {
            found = r.locateIndex->first(bytes, partialKey);
            for (int i = r.locateIndex->count(); i < r.count() && found < 0; ++i) {
                if (matches(i))
                    found = i;
            }
        } else {
            for (int i = 0; i < r.count() && found < 0; ++i) {
                if (matches(i))
                    found = i;
            }
        }
    } else {
        for (int i = 0; i < r.count() && found < 0; ++i) {
            const Value v = r.table->fieldValue(r.record(i), field);
            if (v.isNull())
                continue;
            const QString value = toText(v, m_environment.format);
            if (partialKey ? value.startsWith(key) : value == key)
                found = i;
        }
    }
    if (found < 0)
        return false;
    r.row = found;
    r.eof = false;
    emit currentChanged();
    return true;
}

} // namespace store
