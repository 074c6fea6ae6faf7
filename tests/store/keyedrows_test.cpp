#include "store/codepage.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/keyedrows.h"
#include "tests/support/tablebuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace store;
using testsupport::TableBuilder;

namespace {

class RowsByTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        env.programFolder = dir.path() + QLatin1Char('/');
        env.format = TextFormat::russian(2024);
    }

    // NAME C 12 and a number field; the record texts are NAME's.
    TableBuilder names(const QString& file, CodePage page, const QStringList& texts) const
    {
        TableBuilder b(file);
        b.codePage(page).field("NAME", 'C', 12).field("QTY", 'N', 5);
        for (const QString& t : texts)
            b.record({t, "1"});
        return b;
    }

    QTemporaryDir dir;
    Environment env;
};

// Each text finds the rows whose field holds it as the engine compares texts: case counts,
// trailing blanks of the text and the blanks or zero bytes padding the field do not, and a
// character the code page lacks is in no record (not even one holding the '?' it would be
// written as).
TEST_F(RowsByTextTest, FindsTheRowsOfEachTextAsTheEngineComparesThem)
{
    QByteArray zeroPadded(1 + 12 + 5, '\0');
    zeroPadded[0] = ' ';
    const QByteArray bolt = encodeText(QStringLiteral("Болт М10"), CodePage::Windows1251);
    zeroPadded.replace(1, bolt.size(), bolt);
    zeroPadded.replace(13, 5, "    1");
    names("N.DBF", CodePage::Windows1251, {"Болт М10", "болт м10", "Гайка", "?", " Болт М10"})
        .deletedRecord({"Гайка", "1"})
        .rawRecord(zeroPadded)
        .record({"Гайка  ", "2"})
        .write(dir.path());
    TTable table(env);
    table.SetTableName(env.programFolder + QStringLiteral("N.DBF"));
    table.Open();

    RowsByText rows(QStringLiteral("NAME"), {QStringLiteral("Болт М10  "), QStringLiteral("Гайка"),
                                             QStringLiteral("Ω"), QStringLiteral("Шайба")});
    rows.add(table);
    // The same texts filed from the file itself, by record number (the deleted record is 6th).
    RowsByText records(QStringLiteral("NAME"),
                       {QStringLiteral("Болт М10  "), QStringLiteral("Гайка"), QStringLiteral("Ω"),
                        QStringLiteral("Шайба")});
    records.addRecordsOf(DbfTable(table.TableName(), DbfTable::Reading::HeaderOnly));
    const struct
    {
        const char* text;
        QList<int> rows;
        QList<int> records;
    } cases[] = {
        // the text's blanks and the field's zero bytes do not count
        {"Болт М10", {1, 6}, {1, 7}},
        {"Болт М10 ", {1, 6}, {1, 7}}, // asked for with its blanks, or without
        {"Гайка", {3, 7}, {3, 8}},     // the deleted record is no row
        {"Ω", {}, {}},                 // no byte for it in the code page: not the row holding '?'
        {"Шайба", {}, {}},             // asked for, held by no row
        {"болт м10", {}, {}},          // held by row 2, but not asked for
        {" Болт М10", {}, {}},         // leading blanks count, and it was not asked for either
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows.rowsOf(QString::fromUtf8(c.text)), c.rows) << c.text;
        EXPECT_EQ(records.rowsOf(QString::fromUtf8(c.text)), c.records) << c.text;
    }
}

// The texts are encoded in the code page of the set they are looked for in: the same texts find
// their rows in a DOS table, and in a query that keeps only some records, by its own row numbers.
TEST_F(RowsByTextTest, LooksInEachSetsCodePageAndRows)
{
    names("W.DBF", CodePage::Windows1251, {"Сталь", "Медь"}).write(dir.path());
    names("D.DBF", CodePage::Dos866, {"Медь", "Олово", "Сталь", "Медь"}).write(dir.path());
    RowsByText rows(QStringLiteral("NAME"), {QStringLiteral("Медь"), QStringLiteral("Сталь")});

    TTable windows(env);
    windows.SetTableName(env.programFolder + QStringLiteral("W.DBF"));
    windows.Open();
    rows.add(windows);
    EXPECT_EQ(rows.rowsOf(QStringLiteral("Медь")), QList<int>({2}));
    rows.clear();
    EXPECT_TRUE(rows.rowsOf(QStringLiteral("Медь")).isEmpty());

    TQuery dos(env);
    dos.Reopen(QStringLiteral("select * from D.DBF where NAME = :n"),
               {{QStringLiteral("n"), Value::text(QStringLiteral("Медь"))}});
    ASSERT_EQ(dos.RecordCount(), 2);
    rows.add(dos);
    EXPECT_EQ(rows.rowsOf(QStringLiteral("Медь")), QList<int>({1, 2}));
    EXPECT_TRUE(rows.rowsOf(QStringLiteral("Сталь")).isEmpty());

    dos.Reopen(QStringLiteral("select * from D.DBF"));
    rows.clear();
    rows.add(dos);
    EXPECT_EQ(rows.rowsOf(QStringLiteral("Медь")), QList<int>({1, 4}));
    EXPECT_EQ(rows.rowsOf(QStringLiteral("Сталь")), QList<int>({3}));
}

// After a catch-up only the rows added are filed, after those filed before.
TEST_F(RowsByTextTest, FilesTheRowsAddedSinceFromTheFirstNewRow)
{
    names("N.DBF", CodePage::Windows1251, {"Медь", "Олово"}).write(dir.path());
    const QString path = env.programFolder + QStringLiteral("N.DBF");
    TTable table(env);
    table.SetTableName(path);
    table.Open();
    RowsByText rows(QStringLiteral("NAME"), {QStringLiteral("Медь")});
    rows.add(table);

    TTable other(env); // another component appends to the same file
    other.SetTableName(path);
    other.Open();
    for (const char* name : {"Медь", "Сталь", "Медь"}) {
        other.Insert();
        other.SetFieldText(QStringLiteral("NAME"), QString::fromUtf8(name));
        other.Post();
    }
    const DataSet::CaughtUp caught = table.CatchUp();
    ASSERT_EQ(caught.added, 3);
    rows.add(table, table.RecordCount() - caught.added + 1);
    EXPECT_EQ(rows.rowsOf(QStringLiteral("Медь")), QList<int>({1, 3, 5}));
}

// Another program sorted the table, so that a post through the set found its record at another
// number and the set read its rows again: the rows filed before are filed anew, both by a call
// for the rows added since and by following the set's readings.
TEST_F(RowsByTextTest, FilesEveryRowAnewOnceTheSetReadItsRowsAgain)
{
    const QString path = env.programFolder + QStringLiteral("N.DBF");
    for (const bool byAdd : {true, false}) {
        SCOPED_TRACE(byAdd ? "a row added" : "following the readings");
        QFile::remove(path);
        names("N.DBF", CodePage::Windows1251, {"Медь", "Олово", "Сталь"}).write(dir.path());
        TTable table(env);
        table.SetTableName(path);
        table.Open();
        table.SetKeyFields({QStringLiteral("NAME")});
        RowsByText rows(QStringLiteral("NAME"), {QStringLiteral("Медь"), QStringLiteral("Сталь")});
        rows.add(table);
        const int readings = table.rowsReadings();

        names("N.DBF", CodePage::Windows1251, {"Сталь", "Олово", "Медь"}).write(dir.path());
        table.SetRecNo(rows.rowsOf(QStringLiteral("Медь")).first());
        table.Edit();
        table.SetFieldText(QStringLiteral("QTY"), QStringLiteral("7"));
        table.Post(); // found at 3
        ASSERT_EQ(table.rowsReadings(), readings + 1);
        if (byAdd) {
            table.Insert();
            table.SetFieldText(QStringLiteral("NAME"), QStringLiteral("Медь"));
            table.Post();
            rows.add(table, table.RecordCount());
            EXPECT_EQ(rows.rowsOf(QStringLiteral("Медь")), QList<int>({3, 4}));
        } else {
            rows.followReadings(table);
            EXPECT_EQ(rows.rowsOf(QStringLiteral("Медь")), QList<int>({3}));
        }
        EXPECT_EQ(rows.rowsOf(QStringLiteral("Сталь")), QList<int>({1}));
        table.SetRecNo(3);
        EXPECT_EQ(table.FieldText(QStringLiteral("QTY")), QStringLiteral("7"));
    }
}

TEST_F(RowsByTextTest, RefusesAFieldThatIsNoTextOrNotInTheSet)
{
    names("N.DBF", CodePage::Windows1251, {"Медь"}).write(dir.path());
    TTable table(env);
    table.SetTableName(env.programFolder + QStringLiteral("N.DBF"));
    table.Open();
    RowsByText quantity(QStringLiteral("QTY"), {QStringLiteral("1")});
    EXPECT_THROW(quantity.add(table), DataSetError);
    RowsByText missing(QStringLiteral("NOPE"), {QStringLiteral("Медь")});
    EXPECT_THROW(missing.add(table), DataSetError);
    const DbfTable file(table.TableName());
    EXPECT_THROW(quantity.addRecordsOf(file), DataSetError);
    EXPECT_THROW(missing.addRecordsOf(file), DataSetError);
}

} // namespace
