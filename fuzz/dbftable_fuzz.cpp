// Two kinds of input. One whose first byte is kModelled builds a table from the rest: its
// columns, then a sequence of writes (appends, edits of one field, deletions, writes that the
// file size limit or a refusing disk makes fail, a few writes under a held lock with a commit
// the disk may refuse) and reopenings, checked after each against a model of what was written:
// every value comes back through the engine and through a decoding of the file's bytes apart
// from it, deleted records are marked and skipped, the header's count and the end marker are
// right, and a failed write leaves the file byte for byte as before it.
// Any other input is a table file: the reader reads every live record and field, filters the
// records with a WHERE condition over each field, encodes a record's values back into a record
// buffer and, where the table may be written, appends that record and edits the first one, then
// opens the file again; an append that changes any byte it should not is a finding.
// Any crash, sanitizer report or exception other than the engine's own errors is a finding too.
#include "fuzz/fuzzsupport.h"
#include "store/conversions.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/lockedfile.h"
#include "store/sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

using fuzzsupport::Input;

const QString& fuzzFile()
{
    static const QString path =
        fuzzsupport::scratchFolder("dbftable-fuzz") + QStringLiteral("FUZZ.DBF");
    return path;
}

[[noreturn]] void finding(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "dbftable_fuzz: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", qPrintable(detail));
    std::abort();
}

// A field name the statement dialect can name.
bool isWord(const QString& name)
{
    if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == QLatin1Char('_')))
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 0x7F)
            return false;
    }
    static const QStringList keywords = {"SELECT", "FROM",  "WHERE", "AND", "LIKE",
                                         "CREATE", "TABLE", "OR",    "NOT"};
    return !keywords.contains(name.toUpper());
}

// Every comparison of the dialect over one field, with parameters taken from the input.
void filterBy(const store::DbfTable& table, int field, const uint8_t* data, size_t size,
              const store::TextFormat& format)
{
    const QString name = table.fields().at(field).name;
    if (!isWord(name))
        return;
    const QString statements[] = {
        QStringLiteral("select * from 'FUZZ.DBF' where (%1 like :B) and %1 = :A").arg(name),
        QStringLiteral("select * from 'FUZZ.DBF' where %1 >= :C and (%1 <= :D)").arg(name),
    };
    for (const QString& statementText : statements) {
        try {
            const store::sql::Statement statement = store::sql::parse(statementText);
            const auto* select = std::get_if<store::sql::SelectStatement>(&statement);
            if (!select || !select->where)
                continue;
            const size_t cut = size / 3;
            store::sql::Parameters params;
            params.insert(QStringLiteral("A"), store::Value::text(QString::fromLatin1(
                                                   reinterpret_cast<const char*>(data),
                                                   qsizetype(qMin<size_t>(cut, 12)))));
            params.insert(QStringLiteral("B"), store::Value::text(QString::fromLatin1(
                                                   reinterpret_cast<const char*>(data + cut),
                                                   qsizetype(qMin<size_t>(size - cut, 16)))));
            params.insert(QStringLiteral("C"), store::Value::number(size > 0 ? data[0] : 0));
            params.insert(QStringLiteral("D"), store::Value::number(double(size)));
            const store::sql::Filter filter(*select->where, table, QStringLiteral("FUZZ.DBF"),
                                            params, format);
            (void)store::sql::selectRecords(table, &filter);
        } catch (const store::Error&) {
        }
    }
}

QByteArray fileBytes()
{
    QFile file(fuzzFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An append may change the header's date and count, the record it adds with the end marker
// after it, and a tail too short to be a record; every other byte of the file stays as it was.
// Reading the new record back is not enough: a header whose layout does not match its fields
// puts the record over others and still reads it back.
void checkAppendKeptTheFile(const store::DbfTable& table, const uint8_t* data, size_t size,
                            qint64 slotsBefore)
{
    const QByteArray before(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray after = fileBytes();
    const qint64 headerLength = uchar(before[8]) | (uchar(before[9]) << 8);
    const qint64 recordLength = table.recordLength();
    const qint64 at = headerLength + slotsBefore * recordLength;
    const qint64 end = at + recordLength + 1;
    if (after.size() != qMax<qint64>(before.size(), end))
        finding("an append left the file at a length other than the record's end");
    if (after[0] != before[0] || after.mid(8, at - 8) != before.mid(8, at - 8) ||
        after.mid(end) != before.mid(end))
        finding("an append changed bytes of the file before or after the new record");
    if (before.size() - at >= recordLength && !(recordLength == 1 && before.size() - at == 1))
        finding("an append wrote over a whole record");
    // A record length the fields do not fill, or a field that takes no room, would put the
    // record where no reader of the fields expects it.
    // The field list is read here from the bytes, apart from the engine's own reading.
    const auto version = uchar(before[0]);
    if (version == 0x30 || version == 0x31 || version == 0x32)
        return; // Visual FoxPro lays out hidden system fields of its own
    qint64 sumShort = 1, sumLong = 1;
    bool widthZero = false;
    qint64 pos = 32;
    for (; pos + 32 <= headerLength && before[pos] != '\x0D'; pos += 32) {
        const auto type = char(before[pos + 11]);
        const int width = uchar(before[pos + 16]);
        const int high = uchar(before[pos + 17]);
        sumShort += width;
        sumLong += type == 'C' ? width + 256 * high : width;
        widthZero = widthZero || (width == 0 && !(type == 'C' && high > 0));
    }
    // Bytes the header length takes in beyond its field list may be padding, never a record.
    for (qint64 i = pos + 1; i < headerLength; ++i) {
        if (before[i] != '\0')
            finding("a table whose header length takes in data was written");
    }
    if (widthZero)
        finding("a table with a field of width 0 was written");
    if (sumShort != recordLength && sumLong != recordLength)
        finding("a table whose fields do not fill its record was written");
}

// The bytes as a table file, read and written as the windows do.
void readArbitraryFile(const uint8_t* data, size_t size)
{
    {
        QFile file(fuzzFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const store::TextFormat format = store::TextFormat::russian(2026);
    QByteArray written;
    qint64 slotsBefore = 0;
    bool appended = false;
    try {
        store::DbfTable table(fuzzFile());
        const auto& fields = table.fields();
        qint64 firstLive = 0;
        table.forEachLive([&](qint64 recno, QByteArrayView record) {
            if (firstLive == 0)
                firstLive = recno;
            for (int f = 0; f < fields.size(); ++f) {
                const store::Value value = table.fieldValue(record, f);
                (void)table.fieldText(record, f);
                if (!value.isNull())
                    (void)store::toText(value, format);
            }
        });
        for (int f = 0; f < fields.size() && f < 8; ++f)
            filterBy(table, f, data, size, format);
        // The same file as a statement with a condition reads it: the header alone, then the
        // records streamed; every slot as the whole table holds it.
        try {
            const store::DbfTable header(fuzzFile(), store::DbfTable::Reading::HeaderOnly);
            const qint64 length = table.recordLength();
            qint64 seen = 0;
            header.scan([&](qint64 first, const char* records, qint64 count) {
                for (qint64 i = 0; i < count; ++i) {
                    ++seen;
                    if (first + i != seen || seen > table.recordSlots() ||
                        QByteArrayView(records + i * length, length) != table.record(seen))
                        finding("a scanned record is not the one the whole table holds");
                }
            });
            if (seen != table.recordSlots() || header.fields().size() != fields.size() ||
                header.recordLength() != length)
                finding("a scan does not read the records the whole table holds");
        } catch (const store::Error&) {
            finding("a file read whole is refused when its header is read alone");
        }

        // The values of the first live record, stored again into a fresh record.
        written = table.blankRecord();
        if (firstLive > 0) {
            const QByteArray source = table.record(firstLive).toByteArray();
            for (int f = 0; f < fields.size(); ++f) {
                try {
                    table.encodeField(written, f, table.fieldValue(source, f), format);
                } catch (const store::ConversionError&) {
                }
            }
        }
        slotsBefore = table.recordSlots();
        const qint64 recno = table.appendRecord(written);
        appended = true;
        if (recno != slotsBefore + 1 || table.recordSlots() != recno ||
            table.record(recno) != QByteArrayView(written))
            finding("an appended record does not read back in the table that wrote it");
        checkAppendKeptTheFile(table, data, size, slotsBefore);
        if (firstLive > 0)
            table.writeRecord(firstLive, written);
    } catch (const store::Error&) {
        // A refused file, or one that is read but never written, is the expected outcome for
        // most inputs.
    }
    if (appended) {
        try {
            store::DbfTable again(fuzzFile());
            if (again.recordSlots() != slotsBefore + 1 ||
                again.record(slotsBefore + 1) != QByteArrayView(written))
                finding("an appended record does not read back from the file");
        } catch (const store::Error&) {
            finding("a table the engine wrote no longer opens");
        }
    }
}

// ---- a table built from the input, and a sequence of writes checked against a model ---------

// One record as the writes so far must have left it.
struct ModelRecord
{
    QList<store::Value> values;
    bool deleted = false;
};

struct Model
{
    QList<store::ColumnDef> columns;
    bool dos866 = false;
    QList<ModelRecord> records;
};

// Characters of both code pages, Cyrillic ones included, and the blank.
const QString& alphabet()
{
    static const QString letters = QStringLiteral("AZaz09 -.,АБЖЯабжпрэяЁё");
    return letters;
}

// The character a byte of a C field stands for, decoded here apart from the engine.
QChar decodedByte(uchar b, bool dos866)
{
    if (b < 0x80)
        return QChar(b);
    if (dos866) {
        if (b <= 0xAF)
            return QChar(0x0410 + (b - 0x80));
        if (b >= 0xE0 && b <= 0xEF)
            return QChar(0x0440 + (b - 0xE0));
        if (b == 0xF0 || b == 0xF1)
            return QChar(b == 0xF0 ? 0x0401 : 0x0451);
    } else {
        if (b >= 0xC0)
            return QChar(0x0410 + (b - 0xC0));
        if (b == 0xA8 || b == 0xB8)
            return QChar(b == 0xA8 ? 0x0401 : 0x0451);
    }
    return QChar(0xFFFD);
}

// The value the text stored into a C field reads back as: cut to the width and padded with
// blanks, the empty text when nothing but blanks is left.
store::Value storedText(const QString& text, int width)
{
    const QString stored = text.left(width);
    if (stored.count(QLatin1Char(' ')) == stored.size())
        return store::Value::text(QString());
    return store::Value::text(stored.leftJustified(width, QLatin1Char(' ')));
}

// A value for field from the input, and what it must read back as; nullopt when it may not be
// stored (a number too wide for the field), which encodeField refuses.
std::pair<store::Value, std::optional<store::Value>> valueFor(const store::ColumnDef& column,
                                                              Input& in)
{
    const int kind = in.below(8);
    if (kind == 0) // a blanked C field reads as the empty text
        return {store::Value(),
                column.type == 'C' ? store::Value::text(QString()) : store::Value()};
    switch (column.type) {
    case 'C': {
        QString text;
        const int length = in.below(column.width + 3);
        for (int i = 0; i < length; ++i)
            text += alphabet().at(in.below(int(alphabet().size())));
        return {store::Value::text(text), storedText(text, column.width)};
    }
    case 'N': {
        // A number of up to six digits with the field's decimals: its decimal text is
        // exact, so the value that comes back is the one a reader of that text gets. It fits
        // when the field keeps a place for the sign beside it, negative or not.
        qint64 digits = in.byte();
        digits |= qint64(in.byte()) << 8;
        digits |= qint64(in.below(4)) << 16;
        if (kind == 1)
            digits = 0;
        const bool negative = kind >= 6 && digits != 0;
        QString text =
            QString::number(digits).rightJustified(column.decimals + 1, QLatin1Char('0'));
        if (column.decimals > 0)
            text.insert(text.size() - column.decimals, QLatin1Char('.'));
        double scale = 1;
        for (int i = 0; i < column.decimals; ++i)
            scale *= 10;
        const double value = double(negative ? -digits : digits) / scale;
        if (text.size() + 1 > column.width)
            return {store::Value::number(value), std::nullopt};
        return {store::Value::number(value), store::Value::number(value)};
    }
    default: { // 'D'
        const QDate date(1900 + in.below(200), 1 + in.below(12), 1 + in.below(28));
        return {store::Value::date(date), store::Value::date(date)};
    }
    }
}

// The columns of a new table: up to six C, N and D fields.
Model layoutFrom(Input& in)
{
    Model model;
    const int count = 1 + in.below(6);
    for (int i = 0; i < count; ++i) {
        store::ColumnDef column;
        column.name = QStringLiteral("F%1").arg(i);
        switch (in.below(3)) {
        case 0:
            column.type = 'C';
            column.width = 1 + in.below(24);
            break;
        case 1:
            column.type = 'N';
            column.width = 1 + in.below(14);
            column.decimals = column.width >= 3 ? in.below(qMin(column.width - 1, 5)) : 0;
            break;
        default:
            column.type = 'D';
            column.width = 8;
            break;
        }
        model.columns.append(column);
    }
    model.dos866 = in.below(2) == 1;
    return model;
}

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | (quint32(uchar(bytes[at + 1])) << 8) |
           (quint32(uchar(bytes[at + 2])) << 16) | (quint32(uchar(bytes[at + 3])) << 24);
}

// Which value of which record differs, for the finding.
QString mismatch(qsizetype record, qsizetype field, const store::Value& got,
                 const store::Value& written)
{
    const store::TextFormat format = store::TextFormat::russian(2026);
    const auto shown = [&](const store::Value& v) {
        return v.isNull() ? QStringLiteral("(null)")
                          : QLatin1Char('"') + store::toText(v, format) + QLatin1Char('"');
    };
    return QStringLiteral("record %1, field %2: %3, written %4")
        .arg(record + 1)
        .arg(field)
        .arg(shown(got), shown(written));
}

// One field's bytes as a value, by the dBASE layout alone.
store::Value decodedField(const char* p, const store::ColumnDef& column, bool dos866)
{
    const QByteArray bytes(p, column.width);
    if (bytes.trimmed().isEmpty())
        return column.type == 'C' ? store::Value::text(QString()) : store::Value();
    switch (column.type) {
    case 'C': {
        QString text;
        for (const char c : bytes)
            text += decodedByte(uchar(c), dos866);
        return store::Value::text(text);
    }
    case 'N': {
        bool ok = false;
        const double value = bytes.trimmed().toDouble(&ok); // the point, whatever the locale
        if (!ok)
            finding("a number field holds text that is not a number");
        return store::Value::number(value);
    }
    default: {
        const QDate date =
            QDate::fromString(QString::fromLatin1(bytes), QStringLiteral("yyyyMMdd"));
        if (!date.isValid())
            finding("a date field holds no date");
        return store::Value::date(date);
    }
    }
}

// The file read by the dBASE layout, apart from the engine: the header as the columns make it,
// the count, every record's flag and values, the end marker right after the last record.
// Within a batch under a held lock the header's count waits for the commit and is not checked.
void checkFile(const Model& model, bool countWaits = false)
{
    const QByteArray bytes = fileBytes();
    const qsizetype fields = model.columns.size();
    const qsizetype headerLength = 32 + 32 * fields + 1;
    qsizetype recordLength = 1;
    for (const auto& column : model.columns)
        recordLength += column.width;
    if (bytes.size() < headerLength || uchar(bytes[0]) != 0x03 ||
        (uchar(bytes[8]) | (uchar(bytes[9]) << 8)) != headerLength ||
        (uchar(bytes[10]) | (uchar(bytes[11]) << 8)) != recordLength ||
        bytes[headerLength - 1] != '\x0D' || uchar(bytes[29]) != (model.dos866 ? 0x65 : 0xC9))
        finding("the header no longer describes the table");
    if (!QDate(1900 + uchar(bytes[1]), uchar(bytes[2]), uchar(bytes[3])).isValid())
        finding("the header's date is no date");
    for (qsizetype f = 0; f < fields; ++f) {
        const char* d = bytes.constData() + 32 + 32 * f;
        const auto& column = model.columns[f];
        if (QByteArray(d, 11) != column.name.toLatin1().leftJustified(11, '\0') ||
            d[11] != column.type || uchar(d[16]) != column.width || uchar(d[17]) != column.decimals)
            finding("a field descriptor changed");
    }
    const qsizetype count = model.records.size();
    if (!countWaits && le32(bytes, 4) != quint32(count))
        finding("the header's record count is not the number of records");
    if (bytes.size() != headerLength + count * recordLength + 1 || bytes.back() != '\x1A')
        finding("the file does not end in the end marker right after the last record");
    for (qsizetype r = 0; r < count; ++r) {
        const char* record = bytes.constData() + headerLength + r * recordLength;
        if (record[0] != (model.records[r].deleted ? '*' : ' '))
            finding("a record's deletion flag is not as written");
        qsizetype offset = 1;
        for (qsizetype f = 0; f < fields; ++f) {
            const auto& column = model.columns[f];
            const store::Value value = decodedField(record + offset, column, model.dos866);
            if (value != model.records[r].values[f])
                finding("a field's bytes in the file do not hold the value written",
                        mismatch(r, f, value, model.records[r].values[f]));
            offset += column.width;
        }
    }
}

// The records as the table reads them: every value as written, deleted ones marked and
// skipped by the walk over the live ones.
void checkTable(const store::DbfTable& table, const Model& model)
{
    if (table.recordSlots() != model.records.size())
        finding("the table holds another number of records than were written");
    qint64 live = 0;
    for (qsizetype r = 0; r < model.records.size(); ++r) {
        const qint64 recno = r + 1;
        if (table.isDeleted(recno) != model.records[r].deleted)
            finding("a record reads as deleted that is not, or the other way round");
        live += model.records[r].deleted ? 0 : 1;
        for (qsizetype f = 0; f < model.columns.size(); ++f) {
            const store::Value value = table.fieldValue(table.record(recno), int(f));
            if (value != model.records[r].values[f])
                finding("a value does not come back as written",
                        mismatch(r, f, value, model.records[r].values[f]));
        }
    }
    qint64 walked = 0;
    table.forEachLive([&](qint64 recno, QByteArrayView) {
        if (recno < 1 || recno > model.records.size() || model.records[recno - 1].deleted)
            finding("the walk over the live records visits a deleted one");
        ++walked;
    });
    if (walked != live)
        finding("the walk over the live records misses one");
}

// A disk that refuses one step of the table file code (a write or a flush), as a full disk
// does; 0: none. Counted down by the recorder the target sets once.
int g_refusedStep = 0;

void installRefusingDisk()
{
    static const bool installed = [] {
        store::fileio::setDiskStepRecorder([](const store::fileio::DiskStep&) {
            if (g_refusedStep > 0 && --g_refusedStep == 0)
                throw store::TableFileError(QStringLiteral("на диске нет места"));
        });
        return true;
    }();
    (void)installed;
}

// No file may grow past limit bytes while this lives: a write beyond gets EFBIG, never the
// signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 limit)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_before);
        struct rlimit lower = m_before;
        lower.rlim_cur = rlim_t(limit);
        if (setrlimit(RLIMIT_FSIZE, &lower) != 0)
            finding("the file size limit cannot be set");
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_before); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_before = {};
};

enum class Failure
{
    None,
    FileSize, // the file may not grow by the whole write
    Disk      // the disk refuses one of the write's steps
};

// One write chosen by the input, done on table and, when it is stored, on model. A write that
// fails must leave the file byte for byte as before it and the model as it was.
void writeOnce(store::DbfTable& table, Model& model, Input& in, Failure failure)
{
    const store::TextFormat format = store::TextFormat::russian(2026);
    const qsizetype count = model.records.size();
    const QByteArray before = fileBytes();
    const int kind = failure == Failure::FileSize ? 0 : in.below(3);
    // Edits and deletions name a record out of range now and then, which is refused.
    const qint64 recno = kind == 0 ? count + 1 : in.below(int(count) + 2);
    const bool inRange = recno >= 1 && recno <= count;
    const bool possible = kind == 0 || inRange;
    ModelRecord changed = inRange ? model.records[recno - 1] : ModelRecord{};
    QByteArray record = inRange ? table.record(recno).toByteArray() : table.blankRecord();
    if (kind == 0) {
        changed.values.clear();
        for (const auto& column : model.columns)
            changed.values.append(column.type == 'C' ? store::Value::text(QString())
                                                     : store::Value());
    }
    const auto storeValue = [&](int field) {
        const auto [value, readsBack] = valueFor(model.columns[field], in);
        try {
            table.encodeField(record, field, value, format);
            if (!readsBack)
                finding("a number wider than its field was stored");
            changed.values[field] = *readsBack;
        } catch (const store::ConversionError& e) {
            if (readsBack)
                finding("a value that fits its field was refused", e.message());
        }
    };
    if (kind == 0) {
        for (int f = 0; f < model.columns.size(); ++f)
            storeValue(f);
    } else if (kind == 1 && inRange) {
        storeValue(in.below(int(model.columns.size())));
    }
    if (kind == 2)
        changed.deleted = true;

    const qint64 recordLength = table.recordLength();
    std::optional<FileSizeLimit> limit;
    if (failure == Failure::FileSize) // the append begins on the end marker
        limit.emplace(before.size() + in.below(int(recordLength)));
    if (failure == Failure::Disk)
        g_refusedStep = 1 + in.below(4);
    bool failed = false;
    try {
        if (kind == 0) {
            if (table.appendRecord(record) != count + 1)
                finding("an append returns another record number than the next");
        } else if (kind == 1) {
            table.writeRecord(recno, record);
        } else {
            table.deleteRecord(recno);
        }
    } catch (const store::TableFileError&) {
        failed = true;
    }
    limit.reset();
    const bool refusalLeft = g_refusedStep > 0;
    g_refusedStep = 0;
    if (failed) {
        if (failure == Failure::None && possible)
            finding("a write to a record of the table was refused");
        if (failure == Failure::Disk && refusalLeft && possible)
            finding("a write failed without a refusal of the disk");
        if (fileBytes() != before)
            finding("a failed write left the file changed");
        return;
    }
    if (!possible)
        finding("a write to a record that is not there was done");
    if (failure == Failure::FileSize)
        finding("an append was stored past the file size limit");
    if (kind == 0)
        model.records.append(changed);
    else
        model.records[recno - 1] = changed;
}

// A few writes under one held lock, then its commit, which the disk may refuse: then the file
// and the table go back to what they were when the lock was taken.
void batchOnce(store::DbfTable& table, Model& model, Input& in)
{
    const QByteArray before = fileBytes();
    const Model modelBefore = model;
    {
        store::TableWriteLock lock = table.lockForWriting();
        const int writes = 1 + in.below(4);
        for (int i = 0; i < writes; ++i) {
            writeOnce(table, model, in, in.below(4) == 0 ? Failure::FileSize : Failure::None);
            checkTable(table, model);
            checkFile(model, true);
        }
        g_refusedStep = in.below(4); // of the commit's flush, header and flush
        try {
            lock.commit();
            g_refusedStep = 0;
        } catch (const store::TableFileError&) {
            if (g_refusedStep > 0)
                finding("a commit failed without a refusal of the disk");
            if (fileBytes() != before)
                finding("a commit the disk refused did not put the file back");
            model = modelBefore;
            // The table read what was taken back, and reads the file again.
            table.refresh();
        }
        g_refusedStep = 0;
        lock.release();
    }
}

// Steps of one input: enough to reach a record through a reopening and a batch, few enough
// for millions of inputs.
constexpr int kMostSteps = 12;

void writeModelledTable(const uint8_t* data, size_t size)
{
    installRefusingDisk();
    Input in(data, size);
    Model model = layoutFrom(in);
    QFile::remove(fuzzFile());
    try {
        store::DbfTable::create(fuzzFile(), model.columns);
    } catch (const store::TableFileError&) {
        finding("a table of valid columns was not created");
    }
    if (model.dos866) {
        QFile file(fuzzFile());
        if (!file.open(QIODevice::ReadWrite) || !file.seek(29) || !file.putChar('\x65'))
            return;
    }
    auto table = std::make_unique<store::DbfTable>(fuzzFile());
    checkTable(*table, model);
    checkFile(model);
    for (int step = 0; step < kMostSteps && !in.done(); ++step) {
        switch (in.below(8)) {
        case 0:
            table = std::make_unique<store::DbfTable>(fuzzFile());
            break;
        case 1:
            writeOnce(*table, model, in, Failure::FileSize);
            break;
        case 2:
            writeOnce(*table, model, in, Failure::Disk);
            break;
        case 3:
            batchOnce(*table, model, in);
            break;
        default:
            writeOnce(*table, model, in, Failure::None);
            break;
        }
        checkTable(*table, model);
        checkFile(model);
    }
    checkTable(store::DbfTable(fuzzFile()), model);
}

} // namespace

// The first byte of an input that builds a table; no version of the table file begins so.
constexpr uint8_t kModelled = 'M';

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == kModelled)
        writeModelledTable(data + 1, size - 1);
    else
        readArbitraryFile(data, size);
    return 0;
}
