// Feeds arbitrary bytes to the table-file reader as a file, then does with it what the windows
// do: reads every live record and field, filters the records with a WHERE condition over each
// field, encodes a record's values back into a record buffer and, where the table may be
// written, appends that record and edits the first one, then opens the file again. Any crash,
// sanitizer report, exception other than the engine's own errors, a write that does not read
// back, or an append that changes any byte it should not is a finding.
#include "store/conversions.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString& fuzzFile()
{
    // A memory file system where there is one: every write ends in a flush to disk.
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm")
                                    : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/dbftable-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("FUZZ.DBF"));
    return path;
}

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "dbftable_fuzz: %s\n", what);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(fuzzFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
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
    return 0;
}
