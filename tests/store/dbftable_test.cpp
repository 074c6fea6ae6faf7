/*
 * Checks DbfTable against real files in a temporary folder: each test builds a table with
 * TableBuilder or DbfTable::create, often with chosen header bytes spoiled, then opens it, reads
 * or writes, and compares values, raw bytes and error texts. Expected bytes are worked out from
 * the file layout rather than asked of the class, so a mistake made alike in reading and writing
 * still shows. Tests of batches hold a TableWriteLock, write through one or more tables of the
 * file, and look at the file before and after the commit. The order of writes and flushes is
 * watched through one recorder shared by the whole process, which has to be removed before the
 * objects it refers to go away.
 */
#include "store/conversions.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/lockedfile.h"
#include "tests/support/tablebuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace store;
using testsupport::fileBytes;
using testsupport::TableBuilder;

namespace {

// The year is fixed rather than taken from the clock, so tests with two-digit years give the same
// result in any year: 99 is expected as 1999 and 26 as 2026.
const TextFormat kRussian = TextFormat::russian(2026);

// Puts the count together from header bytes 4 to 7, lowest first, so 05 00 00 00 is 5. It reads
// the raw file, because DbfTable's own count comes from the file size and would hide a wrong
// header.
quint32 headerCount(const QByteArray& file)
{
    const auto* p = reinterpret_cast<const uchar*>(file.constData());
    return quint32(p[4]) | (quint32(p[5]) << 8) | (quint32(p[6]) << 16) | (quint32(p[7]) << 24);
}

// Header bytes 8 and 9, lowest first. The uchar casts matter: a header of 129 bytes is stored as
// 81 00, and where char is signed 0x81 would otherwise turn into a negative number.
int headerLength(const QByteArray& file)
{
    return uchar(file[8]) | (uchar(file[9]) << 8);
}

// Collects record numbers in the order forEachLive visits them. Numbers start at 1 and are
// positions in the file, so a deleted record leaves a gap in the list instead of shifting the
// later ones.
QList<qint64> liveRecords(const DbfTable& t)
{
    QList<qint64> out;
    t.forEachLive([&](qint64 recno, QByteArrayView) { out.append(recno); });
    return out;
}

// Looks the column up by name and decodes it from the table's current view of the record. Many
// tests expect a null value, so a column that is not found must fail here by name; otherwise it
// would pass for a blank field.
Value valueOf(const DbfTable& t, qint64 recno, const char* field)
{
    const int i = t.fieldIndex(QString::fromLatin1(field));
    EXPECT_GE(i, 0) << field;
    return i < 0 ? Value() : t.fieldValue(t.record(recno), i);
}

Value text(const char* s)
{
    return Value::text(QString::fromUtf8(s));
}

// Expected bytes for tables in Windows-1251. That page takes one byte a character, so the length
// of the text is also its width in the field.
QByteArray cp1251(const char* utf8)
{
    return encodeText(QString::fromUtf8(utf8), CodePage::Windows1251);
}

// Tests address these columns by position: 0 is NKART, 4 is OCN and 10 is OST, so the order must
// stay. The widths add up to 125, which with the deletion flag gives records of 126 bytes.
const QList<ColumnDef> kBalanceColumns = {
    {"NKART", 'C', 4, 0}, {"DOST", 'D', 8, 0}, {"CHTO", 'C', 18, 0}, {"NCHTO", 'C', 50, 0},
    {"OCN", 'N', 14, 2},  {"VES", 'N', 12, 3}, {"NKL", 'C', 1, 0},   {"NSKL", 'C', 2, 0},
    {"EI", 'C', 2, 0},    {"CI", 'C', 2, 0},   {"OST", 'N', 6, 0},   {"KZK", 'C', 6, 0},
};

// googletest builds a new fixture for each test, so each gets its own empty folder, removed with
// the fixture. That is why many tests can use the same file names.
class DbfTableTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Only forms the name inside the test's folder; no file is created.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// ---- reading and writing every field type ----------------------------------------------------

class FieldTypes : public DbfTableTest, public ::testing::WithParamInterface<CodePage>
{};

// Runs once for each code page. The appended record is checked twice: through the table that wrote
// it, and through a second table opened afterwards, which can know it only from the file.
TEST_P(FieldTypes, ReadAppendAndReadBack)
{
    const CodePage cp = GetParam();
    const QString file =
        TableBuilder("TYPES.DBF")
            .codePage(cp)
            .field("NAME", 'C', 20)
            .field("QTY", 'N', 10, 2)
            .field("RATE", 'F', 12, 4)
            .field("DAY", 'D', 8)
            .field("OK", 'L', 1)
            .field("NOTE", 'M', 10)
            .field("CODE", 'C', 3)
            .record({"Болт М10 ёЁ", "-12.50", "3.1416", "20260307", "T", "0000000001", "Щ7"})
            .record({"", "", "", "", "?", "", ""})
            .write(dir.path());
    {
        DbfTable t(file);
        EXPECT_EQ(t.codePage(), cp);
        ASSERT_EQ(t.fields().size(), 7);
        // Offsets count from the first byte after the deletion flag, so QTY, which follows the 20
        // bytes of NAME, is at 20. In the raw record the same field begins at 21, as the slices at
        // the end of this test show.
        EXPECT_EQ(t.fields().at(1).offset, 20);
        EXPECT_EQ(t.fields().at(1).decimals, 2);
        // A memo field is listed but not decoded: its ten digits are in the record, yet its value
        // comes back null.
        EXPECT_FALSE(t.fields().at(5).readable);
        // The column is stored as QTY, so the lookup must ignore letter case.
        EXPECT_EQ(t.fieldIndex("qty"), 1);
        EXPECT_EQ(t.fieldIndex("MISSING"), -1);
        ASSERT_EQ(t.recordSlots(), 2);

        // A C value keeps its padding: 11 characters of text and 9 spaces make the width of 20.
        // fieldText on the next line gives the same field without the trailing spaces.
        EXPECT_EQ(valueOf(t, 1, "NAME"), text("Болт М10 ёЁ         "));
        EXPECT_EQ(t.fieldText(t.record(1), 0), QString::fromUtf8("Болт М10 ёЁ"));
        EXPECT_EQ(valueOf(t, 1, "QTY"), Value::number(-12.5));
        EXPECT_EQ(valueOf(t, 1, "RATE"), Value::number(3.1416));
        EXPECT_EQ(valueOf(t, 1, "DAY"), Value::date(QDate(2026, 3, 7)));
        EXPECT_EQ(valueOf(t, 1, "OK"), Value::logical(true));
        EXPECT_EQ(valueOf(t, 1, "NOTE"), Value());
        EXPECT_EQ(valueOf(t, 1, "CODE"), text("Щ7 "));

        // Blank C is empty text; blank N, F, D and an unset L have no value.
        EXPECT_EQ(valueOf(t, 2, "NAME"), Value::text(QString()));
        for (const char* f : {"QTY", "RATE", "DAY", "OK"})
            EXPECT_TRUE(valueOf(t, 2, f).isNull()) << f;

        // Fields 5 and 6 are not encoded below, so they keep what blankRecord put there; CODE is
        // later expected to read back as empty text.
        QByteArray rec = t.blankRecord();
        t.encodeField(rec, 0, text("Жёлтый провод"), kRussian);
        // Text goes into a numeric field by way of the Russian format: the comma is the decimal
        // sign on input, while the file gets a point.
        t.encodeField(rec, 1, text("7,25"), kRussian);
        t.encodeField(rec, 2, Value::number(-0.5), kRussian);
        t.encodeField(rec, 3, text("31.12.99"), kRussian);
        t.encodeField(rec, 4, Value::logical(false), kRussian);
        EXPECT_EQ(t.appendRecord(rec), 3);
        // The table's own view follows its writes.
        ASSERT_EQ(t.recordSlots(), 3);
        EXPECT_EQ(t.fieldText(t.record(3), 0), QString::fromUtf8("Жёлтый провод"));
    }
    // The first table is closed by now, so these values come from the file and not from a view
    // kept in memory.
    DbfTable t(file);
    ASSERT_EQ(t.recordSlots(), 3);
    EXPECT_EQ(t.fieldText(t.record(3), 0), QString::fromUtf8("Жёлтый провод"));
    EXPECT_EQ(valueOf(t, 3, "QTY"), Value::number(7.25));
    EXPECT_EQ(valueOf(t, 3, "RATE"), Value::number(-0.5));
    EXPECT_EQ(valueOf(t, 3, "DAY"), Value::date(QDate(1999, 12, 31)));
    EXPECT_EQ(valueOf(t, 3, "OK"), Value::logical(false));
    EXPECT_EQ(valueOf(t, 3, "CODE"), Value::text(QString()));

    // The text is stored in the table's own code page.
    const QByteArray stored = t.record(3).sliced(1, 20).toByteArray();
    QByteArray expected = encodeText(QString::fromUtf8("Жёлтый провод"), cp);
    expected += QByteArray(20 - expected.size(), ' ');
    EXPECT_EQ(stored, expected);
    // Numbers are right-aligned and written with all the decimals of the column: QTY is bytes 21
    // to 30, and RATE, with 4 decimals, is bytes 31 to 42, where -0.5 becomes five spaces and
    // -0.5000.
    EXPECT_EQ(t.record(3).sliced(21, 10).toByteArray(), QByteArray("      7.25"));
    EXPECT_EQ(t.record(3).sliced(31, 12).toByteArray(), QByteArray("     -0.5000"));
}

// The two pages give the same Cyrillic letters different bytes, so a table read or written in the
// wrong one fails for at least one of the runs.
INSTANTIATE_TEST_SUITE_P(CodePages, FieldTypes,
                         ::testing::Values(CodePage::Windows1251, CodePage::Dos866));

// Deletion only marks a record. The slot count still includes it and the records after it keep
// their numbers, which callers rely on when they hold a record number.
TEST_F(DbfTableTest, DeletedRecordsNeverShow)
{
    const QString file = TableBuilder("D.DBF")
                             .field("NAME", 'C', 8)
                             .record({"первая"})
                             .deletedRecord({"вторая"})
                             .record({"третья"})
                             .record({"четвёрта"})
                             .write(dir.path());
    DbfTable t(file);
    EXPECT_EQ(t.recordSlots(), 4);
    EXPECT_EQ(liveRecords(t), (QList<qint64>{1, 3, 4}));
    t.deleteRecord(3);
    EXPECT_EQ(liveRecords(t), (QList<qint64>{1, 4}));
    // A newly opened table must skip the record too, so the mark has to be in the file and not
    // only in the view of t.
    EXPECT_EQ(liveRecords(DbfTable(file)), (QList<qint64>{1, 4}));
    // Records are 9 bytes, a flag and 8 of NAME, so record 3 starts 2 * 9 = 18 bytes after the
    // header, and its first byte is the deletion flag.
    EXPECT_EQ(fileBytes(file).at(headerLength(fileBytes(file)) + 2 * 9), '*');
}

TEST_F(DbfTableTest, WriteRecordChangesOneRecordInPlace)
{
    const QString file = TableBuilder("W.DBF")
                             .field("NAME", 'C', 10)
                             .field("OST", 'N', 6)
                             .record({"один", "1"})
                             .record({"два", "2"})
                             .write(dir.path());
    DbfTable t(file);
    // writeRecord stores the whole record, so the test starts from the current bytes; starting
    // from a blank one would wipe NAME.
    QByteArray rec = t.record(2).toByteArray();
    t.encodeField(rec, 1, Value::number(-99999), kRussian);
    t.writeRecord(2, rec);
    EXPECT_EQ(valueOf(t, 2, "OST"), Value::number(-99999));
    DbfTable again(file);
    EXPECT_EQ(again.recordSlots(), 2);
    EXPECT_EQ(valueOf(again, 1, "OST"), Value::number(1));
    EXPECT_EQ(valueOf(again, 2, "OST"), Value::number(-99999));
    EXPECT_EQ(again.fieldText(again.record(2), 0), QString::fromUtf8("два"));
    // Record numbers run from 1 to the slot count. With two records 3 is past the end and must not
    // act as an append, and 0 is before the first.
    EXPECT_THROW(t.writeRecord(3, rec), TableFileError);
    EXPECT_THROW(t.deleteRecord(0), TableFileError);
}

// A table reads from the state it took at opening, brought up to date by its own writes or by
// refresh(). What another table of the same file has done stays unseen until then.
TEST_F(DbfTableTest, ReadsSeeTheFileAsOfOpenOrRefresh)
{
    const QString file =
        TableBuilder("R.DBF").field("NAME", 'C', 6).record({"one"}).write(dir.path());
    DbfTable reader(file);
    DbfTable writer(file);
    QByteArray rec = writer.blankRecord();
    writer.encodeField(rec, 0, text("two"), kRussian);
    writer.appendRecord(rec);
    writer.deleteRecord(1);
    // The file already has record 1 deleted and a record 2, but the reader goes on showing one
    // live record, the first.
    EXPECT_EQ(liveRecords(reader), (QList<qint64>{1}));
    reader.refresh();
    EXPECT_EQ(liveRecords(reader), (QList<qint64>{2}));
    EXPECT_EQ(reader.fieldText(reader.record(2), 0), QStringLiteral("two"));
}

// ---- creating tables -------------------------------------------------------------------------

TEST_F(DbfTableTest, CreateWritesAnEmptyDbaseIIITable)
{
    const QString file = path("OSGP.DBF");
    DbfTable::create(file, kBalanceColumns);
    const QByteArray b = fileBytes(file);
    // A main header of 32 bytes, 32 for each of the 12 columns and a terminator byte: 417. An
    // empty table adds just the end marker, so the file is 418 bytes.
    const int hl = 32 + 32 * 12 + 1;
    const int reclen = 1 + 4 + 8 + 18 + 50 + 14 + 12 + 1 + 2 + 2 + 2 + 6 + 6;
    ASSERT_EQ(b.size(), hl + 1);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(uchar(b[0]), 0x03);
    // The year is stored in one byte as the distance from 1900, so 2026 is 126.
    EXPECT_EQ(uchar(b[1]), today.year() - 1900);
    EXPECT_EQ(uchar(b[2]), today.month());
    EXPECT_EQ(uchar(b[3]), today.day());
    EXPECT_EQ(headerCount(b), 0u);
    EXPECT_EQ(headerLength(b), hl);
    EXPECT_EQ(uchar(b[10]) | (uchar(b[11]) << 8), reclen);
    EXPECT_EQ(uchar(b[29]), 0xC9);
    // The terminator 0D is the last byte counted in the header length, and the end marker 1A comes
    // straight after it as long as there are no records.
    EXPECT_EQ(b[hl - 1], '\x0D');
    EXPECT_EQ(b[hl], '\x1A');
    // Column 4, OCN, has its descriptor at 32 + 4 * 32 = 160: the name padded with NULs to 11
    // bytes, then the type at 11, the width at 16 and the decimals at 17. The literal needs its
    // length given, or it would end at the first NUL.
    EXPECT_EQ(b.mid(32 + 4 * 32, 11), QByteArray("OCN\0\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(b[32 + 4 * 32 + 11], 'N');
    EXPECT_EQ(b[32 + 4 * 32 + 16], 14);
    EXPECT_EQ(b[32 + 4 * 32 + 17], 2);

    DbfTable t(file);
    EXPECT_EQ(t.recordSlots(), 0);
    EXPECT_EQ(t.recordLength(), reclen);
    ASSERT_EQ(t.fields().size(), 12);
    EXPECT_EQ(t.fields().at(1).type, 'D');
    EXPECT_EQ(t.fields().at(1).width, 8);
    QByteArray rec = t.blankRecord();
    t.encodeField(rec, 0, text("0042"), kRussian);
    t.encodeField(rec, 10, text("17"), kRussian);
    EXPECT_EQ(t.appendRecord(rec), 1);
    // The second append must write over the end marker left by the first. Two records give 417 + 2
    // * 126 + 1 = 670 bytes; a marker left between them would make the file longer and shift
    // record 2.
    EXPECT_EQ(t.appendRecord(rec), 2);
    const QByteArray after = fileBytes(file);
    EXPECT_EQ(headerCount(after), 2u);
    EXPECT_EQ(after.size(), hl + 2 * reclen + 1);
    EXPECT_EQ(after.back(), '\x1A');
}

// Creation either gives a whole table or leaves the disk as it was: an unusable column list leaves
// no file behind, and a file already there is not overwritten.
TEST_F(DbfTableTest, CreateRefusesInvalidColumnListsAndExistingFiles)
{
    // Each list breaks one rule. ABCDEFGHIJK has 11 characters, one more than a name holds beside
    // its NUL; 5 places with 4 decimals leave no room for a digit before the point; 129 columns of
    // width 1 make a short record but too many columns; 16 columns of 254 make a record of 4065
    // bytes.
    const QList<QList<ColumnDef>> bad = {
        {},
        {{"1A", 'C', 4, 0}},
        {{"ABCDEFGHIJK", 'C', 4, 0}},
        {{"ИМЯ", 'C', 4, 0}},
        {{"A", 'C', 4, 0}, {"a", 'C', 4, 0}},
        {{"A", 'C', 0, 0}},
        {{"A", 'C', 255, 0}},
        {{"A", 'N', 21, 0}},
        {{"A", 'N', 5, 4}},
        {{"A", 'X', 5, 0}},
        {{"A", 'D', 6, 0}},
        QList<ColumnDef>(129, {"A", 'C', 1, 0}),
        {{"A", 'C', 254, 0},
         {"B", 'C', 254, 0},
         {"C", 'C', 254, 0},
         {"D", 'C', 254, 0},
         {"E", 'C', 254, 0},
         {"F", 'C', 254, 0},
         {"G", 'C', 254, 0},
         {"H", 'C', 254, 0},
         {"I", 'C', 254, 0},
         {"J", 'C', 254, 0},
         {"K", 'C', 254, 0},
         {"L", 'C', 254, 0},
         {"M", 'C', 254, 0},
         {"N", 'C', 254, 0},
         {"O", 'C', 254, 0},
         {"P", 'C', 254, 0}},
    };
    // The lists share one file name, so the check that no file is left also protects the next
    // round, which could otherwise be refused merely because the file exists.
    for (qsizetype i = 0; i < bad.size(); ++i) {
        const QString file = path("BAD.DBF");
        try {
            DbfTable::create(file, bad.at(i));
            ADD_FAILURE() << "list " << i << " accepted";
        } catch (const TableFileError& e) {
            EXPECT_TRUE(e.message().contains(store::shownPath(file))) << e.what();
        }
        EXPECT_FALSE(QFile::exists(file)) << "list " << i;
    }

    // The column list used here is a valid one, so only the existing file can be the cause of the
    // refusal.
    const QString existing =
        TableBuilder("Prin.dbf").field("NKL", 'N', 3).record({"3"}).write(dir.path());
    const QByteArray before = fileBytes(existing);
    EXPECT_THROW(DbfTable::create(existing, {{"NKL", 'N', 3, 0}}), TableFileError);
    EXPECT_EQ(fileBytes(existing), before);
}

// ---- storing values --------------------------------------------------------------------------

TEST_F(DbfTableTest, EncodeFieldFormatsEachType)
{
    const QString file = path("E.DBF");
    DbfTable::create(
        file, {{"NAME", 'C', 6, 0}, {"OST", 'N', 6, 0}, {"OCN", 'N', 8, 2}, {"DOST", 'D', 8, 0}});
    const DbfTable t(file);
    // Text that is too long is cut to the width, and a character the code page lacks becomes a
    // question mark. For numbers and dates nothing is cut: what does not fit or cannot be read is
    // refused. A null value blanks a field of any type here, while an empty text in a numeric
    // field is an error.
    struct Case
    {
        int field;
        Value value;
        const char* stored; // nullptr: refused
    } cases[] = {
        {0, text("Болт"), "Болт  "},
        {0, text("длинный текст"), "длинны"},
        {0, Value::number(12.5), "12,5  "},
        {0, Value(), "      "},
        {0, text("中"), "?     "},
        {1, Value::number(99999), " 99999"},
        {1, Value::number(-99999), "-99999"},
        {1, Value::number(0), "     0"},
        {1, Value::number(2.5), "     3"},
        {1, text(" 42 "), "    42"},
        {1, Value(), "      "},
        {1, Value::number(100000), nullptr},
        {1, Value::number(-100000), nullptr},
        {1, Value::number(99999.5), nullptr},
        {1, text("2,5x"), nullptr},
        {1, text(""), nullptr},
        {1, Value::date(QDate(2026, 1, 1)), nullptr},
        {2, Value::number(12.5), "   12.50"},
        {2, Value::number(2.675), "    2.68"},
        {2, Value::number(-0.001), "    0.00"},
        {2, text("12,5"), "   12.50"},
        {2, Value::number(9999.99), " 9999.99"},
        {2, Value::number(-9999.99), "-9999.99"},
        {2, Value::number(9999.995), nullptr},
        {2, Value::number(10000), nullptr},
        {3, Value::date(QDate(2026, 3, 7)), "20260307"},
        {3, text("7.3.26"), "20260307"},
        {3, Value(), "        "},
        {3, text("31.02.26"), nullptr},
        {3, Value::number(20260307), nullptr},
    };
    // Where each column begins in the record, counting the deletion flag at 0: 1, then 1 + 6 = 7,
    // 7 + 6 = 13 and 13 + 8 = 21.
    const int offsets[] = {1, 7, 13, 21};
    const int widths[] = {6, 6, 8, 8};
    int row = 0;
    // Numbers are rounded before the width is checked, halves away from zero: 2.5 gives 3, and
    // 99999.5 becomes 100000 and is refused. One place is kept for the sign, so six digits do not
    // go into width 6 although five digits with a minus do. 2.675 must give 2.68 although its
    // binary value lies slightly below, and -0.001 must not leave a minus before 0.00.
    for (const Case& c : cases) {
        QByteArray rec = t.blankRecord();
        // A filler that no expected value contains shows which bytes encodeField touched.
        rec.fill('#');
        const QByteArray before = rec;
        if (c.stored) {
            t.encodeField(rec, c.field, c.value, kRussian);
            const QByteArray expected = cp1251(c.stored);
            EXPECT_EQ(rec.mid(offsets[c.field], widths[c.field]), expected) << "row " << row;
            EXPECT_EQ(rec.left(offsets[c.field]), before.left(offsets[c.field])) << "row " << row;
        } else {
            EXPECT_THROW(t.encodeField(rec, c.field, c.value, kRussian), ConversionError)
                << "row " << row;
            // The value has to be checked before the record is changed: after a refusal the caller
            // still holds the record it had.
            EXPECT_EQ(rec, before) << "row " << row;
        }
        ++row;
    }
}

TEST_F(DbfTableTest, NumberTooWideIsRefusedAndNothingIsWritten)
{
    const QString file = path("OSGP.DBF");
    DbfTable::create(file, kBalanceColumns);
    DbfTable t(file);
    const QByteArray before = fileBytes(file);
    QByteArray rec = t.blankRecord();
    t.encodeField(rec, 0, text("0001"), kRussian);
    try {
        // The value has exactly as many digits as the column is wide and is still refused, as one
        // place belongs to the sign. The message must give the column, its width and the value, so
        // that the user can find the entry.
        t.encodeField(rec, 10, text("123456"), kRussian);
        FAIL() << "six digits accepted into OST";
    } catch (const ConversionError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("OST"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("ширина 6"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("123456"))) << e.what();
    }
    // encodeField works on a record in memory, so after the refusal the file has neither a new
    // record nor a changed header.
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(DbfTable(file).recordSlots(), 0);
}

// ---- the count under concurrent and interrupted writers --------------------------------------

TEST_F(DbfTableTest, AppendTakesTheCountFromTheFileSize)
{
    struct Case
    {
        const char* name;
        // Spoils the builder's header count and returns the same builder, so that write() can
        // follow in one expression.
        std::function<TableBuilder&(TableBuilder&)> damage;
    } cases[] = {
        {"header count 0",
         [](TableBuilder& b) -> TableBuilder& {
             return b.recordCount(0);
         }},
        {"header count 9",
         [](TableBuilder& b) -> TableBuilder& {
             return b.recordCount(9);
         }},
    };
    for (const Case& c : cases) {
        TableBuilder b("C.DBF");
        b.field("NAME", 'C', 8).record({"one"}).record({"two"});
        const QString file = c.damage(b).write(dir.path());
        DbfTable t(file);
        // Both files hold 65 bytes of header, two records of 9 and the end marker, 84 in all. (84
        // - 65) / 9 gives 2 whole records with one byte over, whatever the header says.
        EXPECT_EQ(t.recordSlots(), 2) << c.name;
        QByteArray rec = t.blankRecord();
        t.encodeField(rec, 0, text("three"), kRussian);
        EXPECT_EQ(t.appendRecord(rec), 3) << c.name;
        const QByteArray after = fileBytes(file);
        // The append writes the true count, 3, and not the header's old number plus one, which
        // would be 1 or 10.
        EXPECT_EQ(headerCount(after), 3u) << c.name;
        EXPECT_EQ(after.size(), headerLength(after) + 3 * 9 + 1) << c.name;
        EXPECT_EQ(t.fieldText(t.record(3), 0), QStringLiteral("three")) << c.name;
    }
}

// A power cut may stop the disk between any two flushes: the header may count a new record only
// once the record is on the disk, and the save is over only once the count is on it too.
TEST_F(DbfTableTest, AnAppendedRecordIsOnDiskBeforeTheHeaderCountsIt)
{
    const QString file =
        TableBuilder("C.DBF").field("NAME", 'C', 8).record({"one"}).write(dir.path());
    DbfTable t(file);
    QList<fileio::DiskStep> steps;
    // The recorder refers to the local list, so it is removed right after the append, before
    // anything else touches a table.
    fileio::setDiskStepRecorder([&](const fileio::DiskStep& step) { steps.append(step); });
    t.appendRecord(t.blankRecord());
    fileio::setDiskStepRecorder(nullptr);

    // The second record starts where the end marker stood: 65 + 9 = 74. Appending does not change
    // the header length, so it can be read from the finished file.
    const qint64 recordAt = headerLength(fileBytes(file)) + 9;
    const auto isFlush = [](const fileio::DiskStep& s) {
        return s.kind == fileio::DiskStep::Flush;
    };
    // A step belongs to the record if it writes anything past that position, so the test does not
    // depend on whether record and end marker go out in one write or two.
    const auto writesRecord = [&](const fileio::DiskStep& s) {
        return !isFlush(s) && s.offset + s.length > recordAt;
    };
    // True for a write that covers all of bytes 4 to 7, however much of the header around them
    // goes with it.
    const auto writesCount = [](const fileio::DiskStep& s) {
        return s.kind == fileio::DiskStep::Write && s.offset <= 4 && s.offset + s.length >= 8;
    };
    // The search runs backwards to the last write of the record, and base() turns the result into
    // the position just after it. If nothing is found base() is the start of the list, which the
    // first assertion below catches.
    const auto afterRecordWrite = std::find_if(steps.crbegin(), steps.crend(), writesRecord).base();
    const auto countWrite = std::find_if(steps.cbegin(), steps.cend(), writesCount);
    ASSERT_NE(afterRecordWrite, steps.cbegin()) << "the record is written";
    ASSERT_NE(countWrite, steps.cend()) << "the count is written";
    // This must hold before the next search: it walks from afterRecordWrite to countWrite, and
    // with the two the other way round it would run off the end of the list.
    ASSERT_LE(afterRecordWrite - steps.cbegin(), countWrite - steps.cbegin())
        << "the record is written before the count";
    // find_if returns the end of the range, countWrite, when there is no flush between the two
    // writes.
    EXPECT_NE(std::find_if(afterRecordWrite, countWrite, isFlush), countWrite)
        << "the record is flushed before the count is written";
    EXPECT_EQ(steps.back().kind, fileio::DiskStep::Flush) << "the count is flushed";
    EXPECT_EQ(headerCount(fileBytes(file)), 2u);
}

// ---- writes under a held lock ---------------------------------------------------------------

// Records the disk steps of the table file code while it lives, one letter a step: W a record
// (or the end marker) written, H the header's date and count written, F a flush, ? any other.
// refuse(n) plays a disk that refuses the n-th step from then on, once.
class DiskSteps
{
public:
    // headerLength separates a write among the records from one in the header, so it must be that
    // of the file under test. Steps are recorded from here on; what was written earlier is not in
    // letters.
    explicit DiskSteps(qint64 headerLength)
    {
        // The date takes bytes 1 to 3 and the count bytes 4 to 7, so a write of 7 bytes at offset
        // 1 is the one marked H. The letter is added before any refusal, so the refused step is in
        // letters too.
        fileio::setDiskStepRecorder([this, headerLength](const fileio::DiskStep& step) {
            if (step.kind == fileio::DiskStep::Flush)
                letters += 'F';
            else if (step.offset == 1 && step.length == 7)
                letters += 'H';
            else
                letters += step.offset >= headerLength ? 'W' : '?';
            // Counts down to the chosen step and throws there. After refuse(2) the first step
            // leaves 1 and the second reaches 0 and fails; from then on the counter stays at 0, so
            // the steps that undo the batch are let through.
            if (m_refused > 0 && --m_refused == 0)
                throw TableFileError(QStringLiteral("отказ диска на шаге %1").arg(letters));
        });
    }
    // The recorder holds a pointer to this object and must not outlive it. For the same reason the
    // object cannot be copied.
    ~DiskSteps() { fileio::setDiskStepRecorder(nullptr); }
    DiskSteps(const DiskSteps&) = delete;
    DiskSteps& operator=(const DiskSteps&) = delete;
    void refuse(int step) { m_refused = step; }

    QString letters;

private:
    // Steps left until the refusal; 0 means that no step is refused.
    int m_refused = 0;
};

// Helpers for tests that write several records under one TableWriteLock. twoRecords() also sets
// header, so it has to be called before a DiskSteps is made from that value.
class HeldLockTest : public DbfTableTest
{
protected:
    // A table of the two records "one" and "two".
    QString twoRecords(const char* name = "C.DBF")
    {
        const QString file = TableBuilder(name)
                                 .field("NAME", 'C', 8)
                                 .record({"one"})
                                 .record({"two"})
                                 .write(dir.path());
        // Taken from the file's own bytes, 65 for the single column, so the sizes worked out later
        // do not rest on DbfTable.
        header = headerLength(fileBytes(file));
        return file;
    }
    // Builds a record for this table in memory only; the caller decides whether it is appended or
    // written over another.
    static QByteArray named(const DbfTable& t, const char* name)
    {
        QByteArray record = t.blankRecord();
        t.encodeField(record, 0, text(name), kRussian);
        return record;
    }
    // Opens the file anew on each call, so the names are those a new reader would find, not what a
    // writing table believes it has stored.
    static QStringList liveNames(const QString& file)
    {
        const DbfTable t(file);
        QStringList names;
        t.forEachLive([&](qint64, QByteArrayView r) { names << t.fieldText(r, 0); });
        return names;
    }
    qint64 header = 0;
};

// A save holding the lock writes its rows into the file at once, where every reader sees them,
// and they reach the disk together at the commit: the records first, then the header's count
// that covers them, each flushed. Without a held lock every write does that by itself.
TEST_F(HeldLockTest, WritesUnderAHeldLockReachTheDiskTogetherAtItsCommit)
{
    const QString file = twoRecords();
    DbfTable t(file);
    // Opened while the file has two records. Its append further down must still become number 5,
    // so it has to take the end of the file afresh instead of using its own old count.
    DbfTable other(file);
    {
        DiskSteps steps(header);
        EXPECT_EQ(t.appendRecord(named(t, "alone")), 3);
        // Without a lock held by the caller one append is a whole save: record, flush, header,
        // flush.
        EXPECT_EQ(steps.letters, "WFHF");
    }
    DiskSteps steps(header);
    {
        TableWriteLock lock = t.lockForWriting();
        EXPECT_EQ(t.appendRecord(named(t, "four")), 4);
        t.writeRecord(1, named(t, "uno"));
        // This write goes through another table object but joins the batch of the lock that t
        // took: it adds a single W, and the same commit stores it.
        EXPECT_EQ(other.appendRecord(named(other, "five")), 5)
            << "another table of the file counts what this one wrote";
        t.deleteRecord(2, RecordIdentity{t.record(2).toByteArray(), {}});
        EXPECT_EQ(steps.letters, "WWWW") << "no flush and no header before the commit";
        // The 3 dates from the append before the lock. The rows are visible to readers all the
        // same, since slots are counted from the file size.
        EXPECT_EQ(headerCount(fileBytes(file)), 3u);
        EXPECT_EQ(liveNames(file), QStringList({"uno", "alone", "four", "five"}))
            << "a reader sees the rows at once";
        lock.commit();
        EXPECT_EQ(steps.letters, "WWWWFHF");
        EXPECT_EQ(headerCount(fileBytes(file)), 5u);
        lock.commit();
        EXPECT_EQ(steps.letters, "WWWWFHF") << "nothing written since, nothing done";
        // Written after the last commit and left uncommitted on purpose, so that the end of the
        // block has something to store.
        t.writeRecord(4, named(t, "vier"));
    }
    EXPECT_EQ(steps.letters, "WWWWFHFWFHF") << "the end of the lock commits the rest";
    const QByteArray bytes = fileBytes(file);
    EXPECT_EQ(headerCount(bytes), 5u);
    // Deleting took no bytes away: 65 + 5 * 9 + 1 = 111, with record 2 still in its slot and
    // merely marked.
    EXPECT_EQ(bytes.size(), header + 5 * 9 + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(liveNames(file), QStringList({"uno", "alone", "vier", "five"}));
}

// A commit that the disk refuses, at any of its steps, takes the whole batch back: the file is
// byte for byte as the last commit left it, and the lock, still held, writes on from there.
TEST_F(HeldLockTest, ACommitThatTheDiskRefusesLeavesTheFileAsTheLastCommitLeftIt)
{
    for (int refused : {1, 2, 3}) { // the records' flush, the header, the header's flush
        SCOPED_TRACE(refused);
        // The file is built again in each round, so every refusal starts from the same two
        // records.
        const QString file = twoRecords();
        DbfTable t(file);
        TableWriteLock lock = t.lockForWriting();
        t.appendRecord(named(t, "three"));
        lock.commit();
        // The state to return to is the last commit, with three records, and not the file as it
        // was when the lock was taken.
        const QByteArray committed = fileBytes(file);
        // Records appended, committed ones changed and deleted, an appended one changed.
        t.appendRecord(named(t, "four"));
        t.writeRecord(1, named(t, "uno"));
        t.deleteRecord(3);
        t.appendRecord(named(t, "five"));
        t.writeRecord(4, named(t, "vier"));
        {
            // Recording starts only now, with the batch already written, so step 1 is the first
            // step of the commit itself. The block ends before the file is used again, so later
            // writes run without the recorder.
            DiskSteps steps(header);
            steps.refuse(refused);
            try {
                lock.commit();
                ADD_FAILURE() << "the refusal is not reported";
            } catch (const TableFileError& e) {
                // Undoing the batch does disk work of its own; whatever happens there must not
                // replace the error that caused it.
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("отказ диска")))
                    << e.what() << ": the first error is the one reported";
            }
        }
        EXPECT_EQ(fileBytes(file), committed);
        // Records 4 and 5 of the refused batch are gone, so the next append is number 4 again.
        // This shows that the table's count was taken back along with the file.
        EXPECT_EQ(t.appendRecord(named(t, "six")), 4);
        // The view of t must be taken back as well: it had shown uno for this record.
        EXPECT_EQ(t.fieldText(t.record(1), 0), QStringLiteral("one"));
        // release() stores what is still pending, here the append of six, and ends the lock at
        // once; the checks below rely on both.
        lock.release();
        EXPECT_EQ(liveNames(file), QStringList({"one", "two", "three", "six"}));
        EXPECT_EQ(headerCount(fileBytes(file)), 4u);
    }
}

// A change whose journal record went in first, and whose own write then failed, takes that
// record back alone: the file is byte for byte as at the mark (the end marker an append covered
// put back), the writes before the mark stay for the commit; takeBack() drops the whole batch.
TEST_F(HeldLockTest, TakingBackToAMarkLeavesTheWritesBeforeItForTheCommit)
{
    const QString file = twoRecords();
    // The same two changes made without a lock and without any taking back. The file under test
    // must end up identical to it, byte for byte.
    const QString expected = twoRecords("E.DBF");
    {
        DbfTable e(expected);
        e.appendRecord(named(e, "three"));
        e.writeRecord(1, named(e, "uno"));
    }
    DbfTable t(file);
    TableWriteLock lock = t.lockForWriting();
    const QByteArray committed = fileBytes(file);
    // Kept past a commit on purpose; it is used at the end, when it has become out of date.
    const TableWriteLock::Mark atStart = lock.mark();
    t.appendRecord(named(t, "three"));
    t.writeRecord(1, named(t, "uno"));
    const QByteArray atMarkBytes = fileBytes(file);
    const TableWriteLock::Mark mark = lock.mark();
    t.appendRecord(named(t, "four"));
    t.appendRecord(named(t, "five"));
    // Record 3 was itself appended in this batch, before the mark. Going back must restore it to
    // three as it stood at the mark, neither keeping drei nor removing the record.
    t.writeRecord(3, named(t, "drei"));
    lock.takeBackTo(mark);
    EXPECT_EQ(fileBytes(file), atMarkBytes);
    lock.commit();
    EXPECT_EQ(fileBytes(file), fileBytes(expected));

    const QByteArray afterCommit = fileBytes(file);
    // An uncommitted append to take back. Going back to a mark set just now leaves it in place,
    // and takeBack() then removes it, down to the last commit.
    t.appendRecord(named(t, "six"));
    lock.takeBackTo(lock.mark()); // nothing since: nothing done
    lock.takeBack();
    EXPECT_EQ(fileBytes(file), afterCommit);
    lock.takeBackTo(atStart); // a mark before the last commit takes back nothing committed
    lock.release();
    EXPECT_EQ(fileBytes(file), afterCommit);
    EXPECT_EQ(liveNames(file), QStringList({"uno", "two", "three"}));
    // Makes sure that the comparisons above mean something: the committed batch did change the
    // file.
    EXPECT_NE(committed, afterCommit);
}

#ifdef Q_OS_UNIX // a full disk is played by the file size limit, which Windows lacks
// Plays a full disk for this process while it lives: no file may grow past limit bytes.
class FileSizeLimit
{
public:
    // A write past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error instead, which the table code can report.
    explicit FileSizeLimit(qint64 limit) : m_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        struct rlimit lower = m_before;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the
        // limit again without special rights.
        lower.rlim_cur = rlim_t(limit);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
    }
    ~FileSizeLimit()
    {
        // The limit goes back first and the handler after it, so no write can meet the lowered
        // limit with the default handler in place.
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit m_before = {};
    // The handler that was set before, returned by the call in the constructor.
    void (*m_handler)(int);
};

// The third write of a batch does not fit on the disk: it alone is taken back, and the two
// before it stay in the file for the commit, which stores them as if nothing had failed.
TEST_F(HeldLockTest, AWriteThatDoesNotFitTakesBackItselfAloneAndTheBatchBeforeItIsCommitted)
{
    // Nothing of the record fits; part of it; all of it but the end marker.
    for (int room : {0, 4, 8}) {
        SCOPED_TRACE(room);
        const QString file = twoRecords();
        // The same two writes without a lock: the file as the commit is to leave it.
        const QString expected = twoRecords("E.DBF");
        {
            DbfTable e(expected);
            e.appendRecord(named(e, "three"));
            e.writeRecord(1, named(e, "uno"));
        }
        DbfTable t(file);
        // Declared before the lock and so destroyed after it: the recorder is still there when the
        // lock ends.
        DiskSteps steps(header);
        TableWriteLock lock = t.lockForWriting();
        t.appendRecord(named(t, "three"));
        t.writeRecord(1, named(t, "uno"));
        try {
            // With three records the file has 65 + 27 + 1 = 93 bytes, and the new record begins at
            // 92, over the end marker. Record and marker need 102 bytes, so a room of 8, a limit
            // of 101, takes the whole record but not its marker. The limit ends with the try
            // block, before the commit.
            const FileSizeLimit full(QFileInfo(file).size() + room);
            t.appendRecord(named(t, "four"));
            ADD_FAILURE() << "written past the file size limit";
        } catch (const TableFileError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Таблица %1: ошибка записи: файл достиг "
                                                  "наибольшего допустимого размера")
                                       .arg(store::shownPath(file)));
        }
        // Taking the failed write back must not commit the rest: no flush has happened, and the
        // header still counts the two records from before the batch.
        EXPECT_FALSE(steps.letters.contains('F')) << "the batch waits for its commit";
        EXPECT_EQ(headerCount(fileBytes(file)), 2u);
        lock.commit();
        // Just the end is compared, since the failed write and its taking back may add steps
        // before the commit.
        EXPECT_TRUE(steps.letters.endsWith("FHF"));
        EXPECT_EQ(fileBytes(file), fileBytes(expected));
        EXPECT_EQ(t.recordSlots(), 3);
    }
}
#endif

#ifdef Q_OS_UNIX
// Two processes with their own table objects append to one file. If both took the same end of the
// file, one record would overwrite the other, so the test looks for every single record and not
// only at the total.
TEST_F(DbfTableTest, TwoProcessesAppendingAtOnceLoseNothing)
{
    const QString file = path("Prin.dbf");
    DbfTable::create(file, {{"WHO", 'C', 1, 0}, {"N", 'N', 5, 0}, {"NAME", 'C', 30, 0}});
    constexpr int kPerProcess = 500;
    // A starting gate: each child waits in read() until no process holds the writing end, so that
    // their appends overlap instead of running one after the other.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        children[k] = fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
            // A child inherits the writing end too. If it kept its copy open, the read below would
            // never see the end of the pipe and the child would wait for itself.
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1); // both start when the parent closes the pipe
            int rc = 0;
            try {
                // Opened after the fork, so that each process has its own open file and takes its
                // own locks.
                DbfTable t(file);
                for (int i = 0; i < kPerProcess; ++i) {
                    QByteArray rec = t.blankRecord();
                    t.encodeField(rec, 0, Value::text(k == 0 ? "A" : "B"), kRussian);
                    t.encodeField(rec, 1, Value::number(i), kRussian);
                    t.encodeField(rec, 2, text("Приход по накладной"), kRussian);
                    t.appendRecord(rec);
                }
            } catch (...) {
                // An exception cannot reach the parent process, so it is turned into an exit code
                // that the parent checks.
                rc = 1;
            }
            // Leaves without returning into googletest. Otherwise the child would go on with the
            // remaining tests and destroy its copy of the fixture, removing the folder that the
            // parent and the other child use.
            _exit(rc);
        }
    }
    close(go[0]);
    // Closing the last writing end lets both children go.
    close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const QByteArray bytes = fileBytes(file);
    EXPECT_EQ(headerCount(bytes), 2u * kPerProcess);
    const DbfTable t(file);
    // Records are 1 + 1 + 5 + 30 = 37 bytes and the header is 32 + 3 * 32 + 1 = 129, so the file
    // must have 129 + 1000 * 37 + 1 = 37130 bytes.
    EXPECT_EQ(bytes.size(), headerLength(bytes) + 2 * kPerProcess * t.recordLength() + 1);
    ASSERT_EQ(t.recordSlots(), 2 * kPerProcess);
    QSet<QString> seen;
    t.forEachLive([&](qint64, QByteArrayView r) {
        EXPECT_EQ(t.fieldText(r, 2), QString::fromUtf8("Приход по накладной"));
        // Letter and number together name one append, such as A0 or B499. A record stored twice in
        // place of another would keep the total right but make the set smaller.
        seen.insert(t.fieldText(r, 0) + toText(t.fieldValue(r, 1), kRussian));
    });
    EXPECT_EQ(seen.size(), 2 * kPerProcess);
    for (int i = 0; i < kPerProcess; ++i) {
        EXPECT_TRUE(seen.contains(QStringLiteral("A%1").arg(i))) << i;
        EXPECT_TRUE(seen.contains(QStringLiteral("B%1").arg(i))) << i;
    }
}
#endif

// ---- names -----------------------------------------------------------------------------------

TEST_F(DbfTableTest, ResolvePathTakesAnotherLetterCaseWhenTheExactNameIsMissing)
{
    const QString folder = dir.path() + QLatin1Char('/');
    TableBuilder("prin.DBF").field("A", 'C', 1).write(dir.path());
    EXPECT_EQ(DbfTable::resolvePath("Prin.dbf", folder), folder + "prin.DBF");
    // A name that already has a folder is looked up there and the folder argument is not used; the
    // letter case is still matched.
    EXPECT_EQ(DbfTable::resolvePath(folder + "PRIN.DBF", "/elsewhere/"), folder + "prin.DBF");
    // Two files whose names differ in case alone (a Linux folder): each is found by its own.
    TableBuilder("OSGP.DBF").field("A", 'C', 1).write(dir.path());
    // Where the file system ignores letter case this name already finds OSGP.DBF, and two such
    // files cannot exist side by side, so the check is left out.
    if (!QFile::exists(folder + "osgp.dbf")) {
        TableBuilder("osgp.dbf").field("A", 'C', 1).write(dir.path());
        EXPECT_EQ(DbfTable::resolvePath("OSGP.DBF", folder), folder + "OSGP.DBF");
        EXPECT_EQ(DbfTable::resolvePath("osgp.dbf", folder), folder + "osgp.dbf");
    }
    // The folder may come without its closing slash; the result has it all the same.
    EXPECT_EQ(DbfTable::resolvePath("prin.DBF", dir.path()), folder + "prin.DBF");
    try {
        DbfTable::resolvePath("ARA.DBF", folder);
        FAIL() << "a missing table resolved";
    } catch (const TableFileError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Таблица %1ARA.DBF не найдена").arg(QDir::toNativeSeparators(folder)));
    }
    // The constructor reports a missing file by the same type of error as resolvePath, and does
    // not create it.
    EXPECT_THROW(DbfTable(folder + "ARA.DBF"), TableFileError);
}

// ---- files that do not add up ----------------------------------------------------------------

TableBuilder threeFields(const char* name = "BAD.DBF")
{
    // Returned by value, so each case spoils its own copy. The widths 10, 6 and 8 with the flag
    // give the 25 bytes that the expected messages mention.
    TableBuilder b(name);
    b.field("NAME", 'C', 10).field("QTY", 'N', 6, 2).field("DAY", 'D', 8);
    b.record({"болт", "1.50", "20260307"}).record({"гайка", "2", "20251231"});
    return b;
}

// A file whose structure cannot be trusted is refused at opening with its path and a precise
// cause, so no record is ever read at a wrong offset.
TEST_F(DbfTableTest, RefusesFilesThatDoNotAddUp)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* message; // after "<path>"
    };
    // The numbers are chosen to reach one check each. A header has at least 32 + 32 + 1 = 65
    // bytes, so 40 is too short; 97 holds two descriptors and a terminator but not the third; the
    // table without fields is padded by 32 bytes to exactly 65, so it passes the length check and
    // fails for having no field.
    const Case cases[] = {
        {"empty file", QByteArray(), "повреждён: файл короче заголовка (0 байт)"},
        {"short header", threeFields().bytes().left(20),
         "повреждён: файл короче заголовка (20 байт)"},
        {"dBASE II", threeFields().version(0x02).bytes(), "dBASE II (байт версии 0x02)"},
        {"dBASE 7", threeFields().version(0x04).bytes(), "dBASE 7 (байт версии 0x04)"},
        {"dBASE 7 memo", threeFields().version(0x8C).bytes(), "dBASE 7 (байт версии 0x8C)"},
        {"unknown version", threeFields().version(0x47).bytes(),
         "не является таблицей dBASE: неизвестный байт версии 0x47"},
        {"encrypted version", threeFields().version(0xF6).bytes(),
         "зашифрована (байт версии 0xF6)"},
        {"encryption flag", threeFields().headerByte(15, 1).bytes(), "зашифрована"},
        {"header length below one field", threeFields().headerLength(40).bytes(),
         "повреждён: длина заголовка 40 байт меньше наименьшей возможной (65)"},
        {"header past the end of the file", threeFields().headerLength(5000).bytes(),
         "повреждён: длина заголовка 5000 байт больше длины файла"},
        {"descriptors past the header", threeFields().headerLength(97).bytes(),
         "повреждён: описания полей выходят за длину заголовка (97 байт)"},
        {"no fields", TableBuilder("BAD.DBF").extraHeaderBytes(32).bytes(),
         "повреждён: в заголовке нет ни одного поля"},
        {"record length 0", threeFields().recordLength(0).bytes(), "повреждён: длина записи 0"},
        {"field wider than the record", threeFields().recordLength(20).bytes(),
         "повреждён: длина записи 20 байт меньше суммы длин полей (25 байт)"},
    };
    for (const Case& c : cases) {
        const QString file = path("BAD.DBF");
        {
            // The file is closed at the end of this block, which brings its bytes out of the
            // buffer before the table is opened.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        try {
            DbfTable t(file);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const TableFileError& e) {
            EXPECT_TRUE(e.message().contains(store::shownPath(file))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << c.name << ": " << e.what();
        }
        // A refused file stays as it was found, so that it can still be examined or restored.
        EXPECT_EQ(fileBytes(file), c.bytes) << c.name;
    }
}

// Oddities that leave the place of each field certain must not stop reading. Opening and reading
// may not change such a file either, which the loop at the end checks.
TEST_F(DbfTableTest, ReadsOddButSoundFilesTolerantly)
{
    using Check = std::function<void(DbfTable&)>;
    // Shared by cases whose oddity must have no effect at all: two records, and a value from near
    // the start, the middle and the end of the record, so a shifted offset would show.
    const Check twoGoodRecords = [](DbfTable& t) {
        ASSERT_EQ(t.recordSlots(), 2);
        EXPECT_EQ(t.fieldText(t.record(2), 0), QString::fromUtf8("гайка"));
        EXPECT_EQ(valueOf(t, 1, "QTY"), Value::number(1.5));
        EXPECT_EQ(valueOf(t, 2, "DAY"), Value::date(QDate(2025, 12, 31)));
    };
    struct Case
    {
        const char* name;
        TableBuilder builder;
        Check check;
    };
    // Records of 28 bytes although the fields and the flag take 25. The last three, XYZ, belong to
    // no field, and record 2 is read correctly only if the step between records is the header's
    // 28.
    TableBuilder widerRecords("BAD.DBF");
    widerRecords.field("NAME", 'C', 10).field("QTY", 'N', 6, 2).field("DAY", 'D', 8);
    widerRecords.recordLength(28)
        .rawRecord(cp1251(" болт        1.5020260307XYZ"))
        .rawRecord(cp1251(" гайка          220251231XYZ"));

    const Case cases[] = {
        {"count past the end of the file", threeFields().recordCount(10), twoGoodRecords},
        {"count 0", threeFields().recordCount(0), twoGoodRecords},
        {"trailing partial record", threeFields().withoutEndMarker().trailingBytes(" par"),
         twoGoodRecords},
        {"last record cut short", threeFields().truncateBy(5),
         [](DbfTable& t) {
             // Cutting 5 bytes removes the end marker and 4 bytes of record 2. After the header 46
             // bytes are left, which is one whole record and 21 bytes that do not count.
             EXPECT_EQ(t.recordSlots(), 1);
         }},
        {"no end marker", threeFields().withoutEndMarker(), twoGoodRecords},
        {"padding after the terminator", threeFields().extraHeaderBytes(17), twoGoodRecords},
        {"Visual FoxPro backlink", threeFields().version(0x30), twoGoodRecords},
        {"FoxPro 2 with memo", threeFields().version(0xF5), twoGoodRecords},
        {"dBASE IV with memo", threeFields().version(0x8B), twoGoodRecords},
        {"record longer than its fields", widerRecords, twoGoodRecords},
        {"no terminator, descriptors fill the header", threeFields().withoutTerminator(),
         twoGoodRecords},
        {"incomplete transaction flag", threeFields().headerByte(14, 1), twoGoodRecords},
        {"header date 0/0/0", threeFields().headerByte(1, 0).headerByte(2, 0).headerByte(3, 0),
         twoGoodRecords},
        {"garbage field offsets",
         threeFields().descriptorByte(1, 12, 0xEE).descriptorByte(2, 13, 7), twoGoodRecords},
        {"name with garbage after its NUL", threeFields().descriptorByte(0, 6, 'Z'),
         [](DbfTable& t) {
             // The name ends at its first NUL, so the Z two bytes further on is not part of it.
             EXPECT_EQ(t.fields().at(0).name, QStringLiteral("NAME"));
         }},
        {"name without NUL", TableBuilder("BAD.DBF").field("ABCDEFGHIJK", 'C', 2).record({"x"}),
         [](DbfTable& t) {
             // Of the 11 bytes of the name only the first 10 count; the last is the NUL's place
             // even when something else stands there.
             EXPECT_EQ(t.fields().at(0).name, QStringLiteral("ABCDEFGHIJ"));
         }},
        {"lower-case name", TableBuilder("BAD.DBF").field("kol", 'N', 3).record({"5"}),
         [](DbfTable& t) {
             EXPECT_EQ(valueOf(t, 1, "KOL"), Value::number(5));
         }},
        {"duplicate names",
         TableBuilder("BAD.DBF")
             .field("A", 'C', 2)
             .field("A", 'C', 2)
             .field("B", 'C', 2)
             .record({"1", "2", "3"}),
         [](DbfTable& t) {
             // An ambiguous name finds nothing rather than the first match, so no caller gets the
             // wrong column by chance. Both columns still count for the offsets, as B shows.
             EXPECT_EQ(t.fieldIndex("A"), -1);
             EXPECT_EQ(valueOf(t, 1, "B"), text("3 "));
         }},
        {"zero-width fields",
         TableBuilder("BAD.DBF")
             .field("E", 'C', 0)
             .field("Z", 'N', 0)
             .field("B", 'C', 2)
             .record({"", "", "ok"}),
         [](DbfTable& t) {
             // A character field of no width can only be empty text, while a number needs at least
             // one byte and is therefore unreadable. B starts right after both.
             EXPECT_EQ(valueOf(t, 1, "E"), Value::text(QString()));
             EXPECT_FALSE(t.fields().at(1).readable);
             EXPECT_TRUE(valueOf(t, 1, "Z").isNull());
             EXPECT_EQ(valueOf(t, 1, "B"), text("ok"));
         }},
        {"unknown and misfit field types",
         TableBuilder("BAD.DBF")
             .field("X", '\0', 3)
             .field("I", 'I', 4)
             .field("D6", 'D', 6)
             .field("L2", 'L', 2)
             .field("B", 'N', 4)
             .record({"abc", "\x01\x02", "260307", "TT", "12"}),
         [](DbfTable& t) {
             // Unknown types, and types whose width does not suit them, give no values, but their
             // bytes still count: B is read at offset 3 + 4 + 6 + 2 = 15.
             for (const char* f : {"X", "I", "D6", "L2"}) {
                 EXPECT_FALSE(t.fields().at(t.fieldIndex(f)).readable) << f;
                 EXPECT_TRUE(valueOf(t, 1, f).isNull()) << f;
             }
             EXPECT_EQ(valueOf(t, 1, "B"), Value::number(12));
         }},
        {"long character field",
         TableBuilder("BAD.DBF")
             .field("LONG", 'C', 300, 1)
             .field("N", 'N', 2)
             .record({QString(299, QLatin1Char('x')) + "y", "7"}),
         [](DbfTable& t) {
             // One byte cannot hold a width of 300, so for a character field the decimals byte is
             // its high part: 44 + 1 * 256. N is read correctly only if all 300 bytes are passed
             // over.
             EXPECT_EQ(t.fields().at(0).width, 300);
             EXPECT_EQ(t.fieldText(t.record(1), 0), QString(299, QLatin1Char('x')) + "y");
             EXPECT_EQ(valueOf(t, 1, "N"), Value::number(7));
         }},
        {"character field with a stray decimal byte",
         TableBuilder("BAD.DBF").field("NAME", 'C', 4, 2).record({"abcd"}),
         [](DbfTable& t) {
             // Here the decimals byte cannot be the high part of a width: 4 + 2 * 256 = 516 is
             // more than the record of 5 bytes can hold, so the width stays 4.
             EXPECT_EQ(t.fields().at(0).width, 4);
             EXPECT_EQ(valueOf(t, 1, "NAME"), text("abcd"));
         }},
        {"bad numeric texts",
         TableBuilder("BAD.DBF")
             .field("N", 'N', 6, 2)
             .record({"12a"})
             .record({"1,5"})
             .record({"******"})
             .record({"1" + QString(QChar(0)) + "5"})
             .record({"- 1"})
             .record({"1.2.3"})
             .record({"-3.25"})
             .record({"1e2"}),
         [](DbfTable& t) {
             // A doubtful text gives no value instead of the part that can be read. The comma is
             // refused here, though encodeField takes it from the user, because the file itself
             // uses a point.
             for (qint64 r = 1; r <= 6; ++r)
                 EXPECT_TRUE(valueOf(t, r, "N").isNull()) << r;
             EXPECT_EQ(valueOf(t, 7, "N"), Value::number(-3.25));
             // A number written with an exponent is still accepted: 1e2 is 100.
             EXPECT_EQ(valueOf(t, 8, "N"), Value::number(100));
         }},
        {"bad dates",
         TableBuilder("BAD.DBF")
             .field("D", 'D', 8)
             .record({"20260231"})
             .record({"20261301"})
             .record({"00000000"})
             .record({"       0"})
             .record({"24/01/20"})
             .record({"20240229"}),
         [](DbfTable& t) {
             // Eight digits are not enough, the day must exist: 31 February and month 13 give no
             // date, and neither do zeros or a date with slashes.
             for (qint64 r = 1; r <= 5; ++r)
                 EXPECT_TRUE(valueOf(t, r, "D").isNull()) << r;
             EXPECT_EQ(valueOf(t, 6, "D"), Value::date(QDate(2024, 2, 29)));
         }},
        {"logical bytes",
         TableBuilder("BAD.DBF")
             .field("L", 'L', 1)
             .record({"y"})
             .record({"n"})
             .record({"X"})
             .record({" "}),
         [](DbfTable& t) {
             EXPECT_EQ(valueOf(t, 1, "L"), Value::logical(true));
             EXPECT_EQ(valueOf(t, 2, "L"), Value::logical(false));
             // Any letter but the known ones means that the value is not set; it must not be taken
             // for false.
             EXPECT_TRUE(valueOf(t, 3, "L").isNull());
             EXPECT_TRUE(valueOf(t, 4, "L").isNull());
         }},
        {"odd deletion flags are live records",
         TableBuilder("BAD.DBF")
             .field("A", 'C', 2)
             .rawRecord(QByteArray("\0ab", 3))
             .rawRecord("\x1A"
                        "cd")
             .rawRecord("*ef")
             .rawRecord("Dgh"),
         [](DbfTable& t) {
             // Only an asterisk marks a deleted record. Record 2 begins with 1A, the byte of the
             // end marker, so the end of the table must come from the file size and not from a
             // search for that byte.
             EXPECT_EQ(liveRecords(t), (QList<qint64>{1, 2, 4}));
         }},
        {"NUL-padded text",
         TableBuilder("BAD.DBF").field("A", 'C', 6).rawRecord(QByteArray(" ab\0\0\0\0", 7)),
         [](DbfTable& t) {
             // The text stops at the first NUL, so the padding does not become part of the value.
             EXPECT_EQ(valueOf(t, 1, "A"), text("ab"));
         }},
        {"driver byte 0 reads as Windows-1251",
         TableBuilder("BAD.DBF").languageDriver(0).field("A", 'C', 4).record({"Щука"}),
         [](DbfTable& t) {
             EXPECT_EQ(t.codePage(), CodePage::Windows1251);
             EXPECT_EQ(valueOf(t, 1, "A"), text("Щука"));
         }},
        {"driver byte 0x26 reads as DOS 866",
         TableBuilder("BAD.DBF")
             .codePage(CodePage::Dos866)
             .languageDriver(0x26)
             .field("A", 'C', 4)
             .record({"Щука"}),
         [](DbfTable& t) {
             EXPECT_EQ(t.codePage(), CodePage::Dos866);
             EXPECT_EQ(valueOf(t, 1, "A"), text("Щука"));
         }},
        {"Visual FoxPro system field is hidden",
         TableBuilder("BAD.DBF")
             .version(0x30)
             .field("A", 'C', 2)
             .field("_NullFlags", '0', 1)
             .descriptorByte(1, 18, 0x05)
             .record({"ok", ""}),
         [](DbfTable& t) {
             // The system column is left out of fields(), but its byte remains in the record: a
             // blank record is the flag, two spaces and a NUL, 4 bytes. The literal needs its
             // length, as it ends in that NUL.
             ASSERT_EQ(t.fields().size(), 1);
             EXPECT_EQ(valueOf(t, 1, "A"), text("ok"));
             EXPECT_EQ(t.blankRecord(), QByteArray("   \0", 4));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.builder.write(dir.path());
        const QByteArray before = fileBytes(file);
        try {
            DbfTable t(file);
            // The checks get a table that could be written, so the comparison of bytes below
            // covers all that they do with it.
            c.check(t);
        } catch (const Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
        EXPECT_EQ(fileBytes(file), before);
    }
}

// When the header may be wrong about where records lie, a write could destroy data that a read
// only shows wrongly. Such tables open, but each way of writing is refused with the same cause.
TEST_F(DbfTableTest, DoubtfulFilesAreReadButNeverWritten)
{
    // threeFields: a header of 129 bytes and records of 25.
    struct Case
    {
        const char* name;
        TableBuilder builder;
        const char* fault;
    };
    // The faults are worked out from 129 and 25: a header length of 154 would swallow the first
    // record, and 50 bytes of records cut by 4 leave 46, one whole record and 21 bytes of the
    // next.
    const Case cases[] = {
        {"no terminator", threeFields().withoutTerminator(), "нет признака конца описаний"},
        {"unfinished transaction", threeFields().headerByte(14, 1), "не завершена транзакция"},
        {"record length 65535", threeFields().recordLength(65535),
         "длина записи 65535 байт больше суммы длин полей (25 байт)"},
        {"record length one byte more", threeFields().recordLength(26),
         "длина записи 26 байт больше суммы длин полей (25 байт)"},
        {"first field of width 0, record length kept", threeFields().descriptorByte(0, 16, 0),
         "поле NAME нулевой ширины"},
        {"header length swallowing record 1", threeFields().headerLength(129 + 25),
         "длина заголовка 154 байт захватывает данные"},
        // A write would land over the cut record; the whole records before it are read.
        {"partial last record", threeFields().withoutEndMarker().trailingBytes(" half"),
         "последняя запись обрезана: после 2 полных записей ещё 5 байт из 25"},
        {"last record cut short", threeFields().withoutEndMarker().truncateBy(4),
         "последняя запись обрезана: после 1 полных записей ещё 21 байт из 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.builder.write(dir.path());
        const QByteArray before = fileBytes(file);
        DbfTable t(file);
        // Checks one attempt to write: the message must say that the table is read-only, name the
        // file and give the fault of this case.
        const auto expectRefused = [&](const std::function<void()>& write) {
            try {
                write();
                ADD_FAILURE() << "written";
            } catch (const TableFileError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("только для чтения"))) << e.what();
                EXPECT_TRUE(e.message().contains(store::shownPath(file))) << e.what();
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.fault))) << e.what();
            }
        };
        // The lock itself is refused, so a save of several rows stops before its first one is
        // written.
        expectRefused([&] { (void)t.lockForWriting(); });
        expectRefused([&] { t.appendRecord(t.blankRecord()); });
        // With a record length of 65535 the file has no whole record, so there is no record 1 to
        // delete or rewrite.
        if (t.recordSlots() > 0) {
            expectRefused([&] { t.deleteRecord(1); });
            expectRefused([&] { t.writeRecord(1, t.record(1).toByteArray()); });
        }
        EXPECT_EQ(fileBytes(file), before);
    }
}

// Another program put a table of the same header but wider records in the file's place after it
// was opened. Its single record is as long as two of the old ones, so the file still ends in
// whole records for either length: only the header's record length tells them apart.
TEST_F(DbfTableTest, AFileReplacedByOneWithAnotherRecordLengthIsNotWritten)
{
    const QString file = TableBuilder("C.DBF")
                             .field("NAME", 'C', 8)
                             .record({"one"})
                             .record({"two"})
                             .write(dir.path());
    // Keeps the structure read at opening, records of 9 bytes, while the file under the same name
    // is exchanged below.
    DbfTable t(file);
    ASSERT_EQ(t.recordLength(), 9);
    const int openedHeaderLength = headerLength(fileBytes(file));
    TableBuilder("C.DBF").field("NAME", 'C', 17).record({"another"}).write(dir.path());
    const QByteArray replaced = fileBytes(file);
    // Makes sure that the header lengths agree, 65 in both files; otherwise that difference could
    // cause the refusal and the record length would go untested.
    ASSERT_EQ(headerLength(replaced), openedHeaderLength);

    const std::function<void()> writes[] = {
        [&] { t.appendRecord(t.blankRecord()); },
        [&] { t.writeRecord(1, t.blankRecord()); },
    };
    // Both ways of writing are tried on the same replaced file, so each must refuse before it
    // changes a byte: a record of 9 bytes would land in the middle of one of 18.
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "written over a table of another record length";
        } catch (const TableFileError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Таблица %1: структура таблицы изменилась с момента открытия")
                          .arg(store::shownPath(file)));
        }
        EXPECT_EQ(fileBytes(file), replaced);
    }
}

} // namespace

namespace {

// What the storekeeper reads is Russian and names the cause, not a system text in English.
TEST_F(DbfTableTest, AFileThatCannotBeReadSaysWhyInRussian)
{
    const QString file = threeFields("KACZCH.DBF").write(dir.path());
#ifdef Q_OS_UNIX // Windows has no read permission to take away: only a read-only attribute
    // The superuser may read a file whatever its permissions say, so the refusal cannot be
    // produced there and this part is skipped.
    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
        try {
            DbfTable t(file);
            ADD_FAILURE() << "read";
        } catch (const TableFileError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Нельзя открыть таблицу %1: нет прав на чтение файла")
                          .arg(store::shownPath(file)));
        }
        // Gives the right to read back once the refusal has been checked.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
#endif

    // A numeric field that takes no room cannot hold a value: that is said, not a type.
    const QString zero = TableBuilder("ZERO.DBF")
                             .field("A", 'C', 2)
                             .field("QTY", 'N', 0)
                             .record({"ab", ""})
                             .write(dir.path());
    // Opening succeeds: a field without width spoils only itself, and the refusal comes when a
    // value is to be stored in it.
    DbfTable t(zero);
    QByteArray record = t.blankRecord();
    try {
        t.encodeField(record, 1, Value::number(5), kRussian);
        ADD_FAILURE() << "stored";
    } catch (const ConversionError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Поле QTY: поле типа «N» шириной 0 байт не может хранить значения"));
    }
}

} // namespace
