/*
 * Checks the DBF data sets against real table files: what statements and searches find, what
 * reaches the disk when rows are changed, and what a set shows after its file was rewritten behind
 * its back. The fixture builds four small tables in a fresh temporary folder before each test, and
 * the sets find them through the shared environment. Most tests open a TQuery or TTable, act on
 * it, then compare its rows with expected texts and often with the file read again through a
 * separate DbfTable. Changes from outside come either from a second process or from rewriting the
 * whole file while the set is still open. Row numbers of a set start at 1, while rows taken out of
 * it with resultRows start at 0, so many checks differ by one.
 */
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/tables.h"
#include "tests/support/tablebuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace store;
using testsupport::TableBuilder;

namespace {

// Gives gtest a type it can print: the text becomes UTF-8, so Cyrillic names stay readable in
// failure messages and traces.
std::string str(const QString& s)
{
    return s.toStdString();
}

// Runs work as another copy of the program would: in a process of its own where there is fork.
void asAnotherCopy(const std::function<void()>& work)
{
#ifdef Q_OS_UNIX
    // The child works on its own copy of the memory, so whatever work changes in captured
    // variables is lost to the parent. Results can come back through files only. Without fork,
    // work runs in this process and opens the table a second time.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 0;
        // An exception that left this block would unwind into the test runner inside the child,
        // which would then carry on with the tests as a second runner. It becomes exit code 1
        // instead, which the parent reports.
        try {
            work();
        } catch (...) {
            rc = 1;
        }
        // _exit ends the child at once. A plain exit would run the exit handlers and flush the
        // output buffers inherited from the parent, so text still waiting there could be printed
        // twice.
        _exit(rc);
    }
    int status = 0;
    // Waiting makes the order certain: the writes of the child are finished before the caller
    // looks at the file. A failed ASSERT in this helper returns from the helper alone, so the
    // calling test goes on with the failure recorded.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so WIFEXITED is asked first. Either kind of bad
    // end counts as a failure.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#else
    work();
#endif
}

// The four tables of a program folder, small enough to read at a glance.
class DataSetTest : public ::testing::Test
{
protected:
    // Runs anew for each test, on a new fixture object with a new folder, so a test may delete,
    // rewrite or extend these tables without touching another test.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The closing slash is needed: path() and the tests append a bare file name directly to
        // this folder.
        env.programFolder = dir.path() + QLatin1Char('/');
        // Typed texts are read and shown by this format, for example 07.01.2024 for 7 January
        // 2024.
        env.format = TextFormat::russian(2024);

        // Seven records are written and six are live. The names cover the awkward cases: a quote,
        // percent, underscore and semicolon in one name, the same word in two letter cases, a
        // deleted record and a blank name. The washer has a blank price, which serves the check
        // that a blank number is null.
        TableBuilder("KACZCH.DBF")
            .field("NCHTO", 'C', 50)
            .field("OCN", 'N', 12, 2)
            .field("CI", 'C', 2)
            .record({"Болт М10", "12.50", "16"})
            .record({"Гайка М10", "3.20", "01"})
            .record({"болт малый", "1.00", "16"})
            .record({"It's 50% off_now; x", "2.00", "16"})
            .deletedRecord({"Болт удалённый", "9.00", "16"})
            .record({"Шайба 10", "", "16"})
            .record({"", "4.00", "16"})
            .write(dir.path());

        // The order of the records matters. The longer bolt name stands before the exact one, so a
        // search by beginning finds record 1 and a search for the whole name finds record 2. No
        // record is deleted, so in a listing of the whole table row numbers equal file record
        // numbers.
        TableBuilder("OSGP.DBF")
            .field("NKART", 'C', 4)
            .field("DOST", 'D', 8)
            .field("NCHTO", 'C', 50)
            .field("NKL", 'C', 1)
            .field("OST", 'N', 6)
            .record({"0012", "20240105", "Болт М10 длинный", "3", "10"})
            .record({"0013", "20240105", "Болт М10", "3", "20"})
            .record({"0012", "20240106", "Гайка М10", "1", "30"})
            .record({"0014", "20240106", "Шайба 10", "3", "40"})
            .write(dir.path());

        // The waybill numbers are deliberately out of order, so a result in file order can be told
        // from a sorted one. 99 and 151 lie just outside the range 100 to 150, while 150 lies on
        // its edge. 205 is the one record of workshop 01.
        TableBuilder("ARA.DBF")
            .field("NAKL", 'N', 6)
            .field("NCHTO", 'C', 50)
            .field("KOL", 'N', 10)
            .field("CI", 'C', 2)
            .field("OCN", 'N', 12, 2)
            .record({"101", "Болт М10", "5", "16", "12.50"})
            .record({"205", "Шайба 10", "3", "01", "0.75"})
            .record({"102", "Гайка М10", "7", "16", "3.20"})
            .record({"150", "Болт М10", "2", "16", "12.50"})
            .record({"99", "Винт", "1", "16", "1.00"})
            .record({"151", "Винт", "1", "16", "1.00"})
            .write(dir.path());

        TableBuilder("Prin.dbf")
            .field("NKL", 'N', 3)
            .field("NAKL", 'C', 4)
            .field("NCHTO", 'C', 50)
            .field("NKOL", 'N', 11)
            .record({"3", "101", "Болт М10", "4"})
            .record({"1", "205", "Шайба 10", "3"})
            .write(dir.path());
    }

    // The name goes through QLatin1String, so it must be plain ASCII. The result is an absolute
    // path, unlike the bare names used inside statements.
    QString path(const char* file) const { return env.programFolder + QLatin1String(file); }

    // Opens a statement and lists the given field of every row as text.
    QStringList run(TQuery& q, const QString& statement, const char* field)
    {
        // The set is closed before its statement is replaced. Parameters are left alone, so values
        // set on q before the call, or for an earlier statement, still apply to this one.
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(statement);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out.append(q.FieldText(QLatin1String(field)));
        // Walking the rows and asking for the count must agree. The set is left open, past the end
        // but with its last row current, and some callers read fields of that row after run
        // returns.
        EXPECT_EQ(out.size(), q.RecordCount());
        return out;
    }

    // Deletes the folder with its tables when the fixture is destroyed at the end of the test.
    QTemporaryDir dir;
    Environment env;
};

TEST_F(DataSetTest, StatementsOfTheWindowsFindTheirRows)
{
    // One query object runs the statements in turn, so each result also shows that nothing of the
    // previous statement, its rows or its columns, is left over.
    TQuery q(env);
    const QString catalog = tables::catalogTableRef(env.programFolder);

    // Six names come back in file order, with the deleted bolt left out. The record with a blank
    // name is still a row, and its padding is cut down to an empty text.
    EXPECT_EQ(run(q, QStringLiteral("Select * from ") + catalog, "NCHTO"),
              QStringList(
                  {"Болт М10", "Гайка М10", "болт малый", "It's 50% off_now; x", "Шайба 10", ""}));
    EXPECT_EQ(q.fieldNames(), QStringList({"NCHTO", "OCN", "CI"}));

    // The storekeeper's balances, and one that has none.
    EXPECT_EQ(run(q, QStringLiteral("Select * from 'OSGP.DBF' where NKL = '3'"), "NKART"),
              QStringList({"0012", "0013", "0014"}));
    // No storekeeper 0 exists. An empty result is no error: the set is open, has zero rows, stands
    // at its end at once and reports row number 0, which is never the number of a real row.
    EXPECT_EQ(run(q, QStringLiteral("Select * from 'OSGP.DBF' where NKL = '0'"), "NKART"),
              QStringList());
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecNo(), 0);

    // The worksheet's waybill lines with a column list, in the list's order.
    EXPECT_EQ(run(q, QStringLiteral("Select CI, NCHTO, KOL, NAKL from 'ARA.DBF'"), "NAKL"),
              QStringList({"101", "205", "102", "150", "99", "151"}));
    EXPECT_EQ(q.fieldNames(), QStringList({"CI", "NCHTO", "KOL", "NAKL"}));
    // ARA.DBF does have OCN, but the column list does not name it. For this result it is as
    // unknown as a column that does not exist.
    EXPECT_THROW(q.FieldByName(QStringLiteral("OCN")), DataSetError);

    EXPECT_EQ(run(q, QStringLiteral("Select * from 'Prin.dbf'"), "NKOL"), QStringList({"4", "3"}));
}

TEST_F(DataSetTest, BoundValuesAreValuesNeverStatementText)
{
    // The values hold quotes, semicolons and wildcards. If a value were pasted into the statement,
    // x' or '1'='1 would match every name; bound, it is just a name that no record has.
    TQuery q(env);
    const QString byName = QStringLiteral("select * from ") +
                           tables::catalogTableRef(env.programFolder) +
                           QStringLiteral(" where NCHTO = :name");
    const QString byPattern = QStringLiteral("select * from ") +
                              tables::catalogTableRef(env.programFolder) +
                              QStringLiteral(" where NCHTO like :pattern");
    // In a pattern, % stands for any run of characters and _ for exactly one. "Болт М1_" therefore
    // fits the eight letters of "Болт М10", while "Болт М_" allows seven and finds nothing. With
    // the = comparison the percent sign has no such meaning, so the name "%" finds no record.
    const struct
    {
        // A reference, not a copy: both statements are declared above the array and live as long
        // as it does.
        const QString& statement;
        QString value;
        QStringList names;
    } cases[] = {
        {byName, "It's 50% off_now; x", {"It's 50% off_now; x"}},
        {byName, "Гайка М10", {"Гайка М10"}},
        {byName, "Гайка М10  ", {"Гайка М10"}}, // trailing blanks do not count
        {byName, "Гайка", {}},
        {byName, "x' or '1'='1", {}},
        {byName, "%", {}},
        {byPattern, "%Болт%", {"Болт М10"}}, // case-sensitive; deleted records never seen
        {byPattern, "%болт%", {"болт малый"}},
        {byPattern, "%М10", {"Болт М10", "Гайка М10"}},
        {byPattern, "%'s 50%", {"It's 50% off_now; x"}},
        {byPattern, "%off_now; x%", {"It's 50% off_now; x"}},
        {byPattern, "%' or '1'='1%", {}},
        {byPattern, "%€%", {}}, // a character the code page lacks is in no name
        {byPattern,
         "%%", // every record with a name, the blank one not
         {"Болт М10", "Гайка М10", "болт малый", "It's 50% off_now; x", "Шайба 10"}},
        {byPattern, "Болт М1_", {"Болт М10"}},
        {byPattern, "Болт М_", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.statement + QStringLiteral(" <- ") + c.value));
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(c.statement);
        // The text of the statement decides which parameter to set. PATTERN is in capitals here
        // and :pattern in small letters in the statement, so the case passes only if parameter
        // names are matched whatever their letter case.
        q.SetParamText(c.statement == byName ? QStringLiteral("name") : QStringLiteral("PATTERN"),
                       c.value);
        q.Open();
        QStringList names;
        for (q.First(); !q.Eof(); q.Next())
            names.append(q.FieldText(QStringLiteral("NCHTO")));
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(DataSetTest, CardAndNameSearchesOfTheCardIndex)
{
    TQuery q(env);
    // Both conditions must hold. Card 0012 has records 1 and 3, but record 3 belongs to
    // storekeeper 1, which leaves one row.
    q.SQL.Add(QStringLiteral("select NKART, NCHTO, NKL from 'OSGP.DBF' where NKART = :card and "
                             "NKL = :nkl"));
    q.SetParamText(QStringLiteral("card"), QStringLiteral("0012"));
    q.SetParamText(QStringLiteral("nkl"), QStringLiteral("3"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldText(QStringLiteral("NCHTO")), QStringLiteral("Болт М10 длинный"));
    EXPECT_EQ(q.fieldNames(), QStringList({"NKART", "NCHTO", "NKL"}));
    EXPECT_THROW(q.FieldByName(QStringLiteral("OST")), DataSetError);

    // Only the pattern is new. The value of nkl set above still applies, and card stays set
    // although the next statement does not use it. Three names contain "М10", and the nut of
    // storekeeper 1 drops out.
    q.SetParamText(QStringLiteral("pattern"), QStringLiteral("%М10%"));
    EXPECT_EQ(run(q,
                  QStringLiteral("select NKART, NCHTO, NKL from 'OSGP.DBF' where NCHTO like "
                                 ":pattern and (NKL = :nkl)"),
                  "NKART"),
              QStringList({"0012", "0013"}));
}

// ILIKE, the name searches' comparison, finds a name whatever the letter case of the text and
// of the name, "ё" as "е" both ways, in both code pages; LIKE still counts every letter as it is.
TEST_F(DataSetTest, IlikeIsBlindToLetterCaseAndYoWhereLikeIsNot)
{
    // The names hold capitals, small letters and both forms of "ё", along with Latin letters and
    // signs that have no case. Each must fit the 30 characters of the field.
    const QStringList names = {"Пружина ПР-1", "ПРУЖИНА",      "пружина ёлочная", "Ёлка ЁЖ",
                               "ЕЛЬ",          "Bolt m8 (Ёж)", "It's 50% off_now"};
    // A pattern without % has to cover the whole name, so "пр_жина" finds "ПРУЖИНА" but not
    // "Пружина ПР-1". With like, "%ел%" finds nothing at all: one name has "ё" in that place and
    // the others have capitals.
    const struct
    {
        const char* op;
        QString pattern;
        QStringList found;
    } cases[] = {
        {"ilike", "%пружина%", {"Пружина ПР-1", "ПРУЖИНА", "пружина ёлочная"}},
        {"ilike", "%ПрУжИнА%", {"Пружина ПР-1", "ПРУЖИНА", "пружина ёлочная"}},
        {"ilike", "%ёл%", {"пружина ёлочная", "Ёлка ЁЖ", "ЕЛЬ"}},
        {"ilike", "%ЕЛ%", {"пружина ёлочная", "Ёлка ЁЖ", "ЕЛЬ"}},
        {"ilike", "%еж%", {"Ёлка ЁЖ", "Bolt m8 (Ёж)"}},
        {"ilike", "%BOLT M8%", {"Bolt m8 (Ёж)"}},
        {"ilike", "пр_жина", {"ПРУЖИНА"}},
        {"ilike", "%IT'S 50% OFF_NOW", {"It's 50% off_now"}},
        {"ilike", "%ы%", {}},
        {"like", "%пружина%", {"пружина ёлочная"}},
        {"like", "%ел%", {}},
    };
    // The distance between capital and small letters is not constant in code page 866: "П" and "п"
    // are 8F and AF, but "Р" and "р" are 90 and E0. Windows-1251 has one distance for the
    // alphabet, with "Ё" outside it. A rule that suits one page would fail on the other, so each
    // case runs on both.
    for (const CodePage page : {CodePage::Windows1251, CodePage::Dos866}) {
        TableBuilder table("NAMES.DBF");
        table.codePage(page).field("NCHTO", 'C', 30);
        for (const QString& name : names)
            table.record({name});
        // Replaces the file of the previous code page under the same name. The query is created
        // after it, inside the loop, so it starts with the new file.
        table.write(dir.path());
        TQuery q(env);
        for (const auto& c : cases) {
            SCOPED_TRACE(str(QStringLiteral("%1 %2, code page %3")
                                 .arg(QLatin1String(c.op), c.pattern)
                                 .arg(int(page))));
            q.SetParamText(QStringLiteral("pattern"), c.pattern);
            EXPECT_EQ(run(q,
                          QStringLiteral("select * from 'NAMES.DBF' where NCHTO %1 :pattern")
                              .arg(QLatin1String(c.op)),
                          "NCHTO"),
                      c.found);
        }
    }
}

// Reopen puts a new statement in place of the old one, on its first record, and keeps the
// parameters set before.
TEST_F(DataSetTest, ReopenRunsANewStatementOnItsFirstRecord)
{
    TQuery q(env);
    // The query has never been opened and has no statement yet; Reopen serves for the first
    // opening too.
    q.Reopen(
        QStringLiteral("select NKART, NCHTO from 'OSGP.DBF' where NKART = :card and NKL = :nkl"),
        {{QStringLiteral("card"), Value::text(QStringLiteral("0012"))},
         {QStringLiteral("nkl"), Value::text(QStringLiteral("3"))}});
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.RecNo(), 1);
    EXPECT_EQ(q.FieldText(QStringLiteral("NCHTO")), QStringLiteral("Болт М10 длинный"));

    // Steps past the single row, so the set stands at its end. The next Reopen has to clear that
    // state, which the check of Eof below would otherwise catch.
    q.Next();
    // Passes the pattern alone; nkl comes from the first Reopen. Without it the statement would
    // fail for a missing parameter, and a lost value of 3 would let in the nut of storekeeper 1.
    q.Reopen(
        QStringLiteral("select NKART from 'OSGP.DBF' where NCHTO like :pattern and NKL = :nkl"),
        {{QStringLiteral("pattern"), Value::text(QStringLiteral("%М10%"))}});
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldText(QStringLiteral("NKART")), QStringLiteral("0012"));
    EXPECT_EQ(q.fieldNames(), QStringList({"NKART"}));
}

TEST_F(DataSetTest, WaybillSearchByWorkshopAndNumberRange)
{
    TQuery q(env);
    // Both ends of the range belong to it: from 100 to 150 the numbers 101, 102 and 150 are found,
    // in file order, while 99 and 151 are not.
    const QString statement = QStringLiteral("select NCHTO, KOL, NAKL, CI from 'ARA.DBF' where "
                                             "CI = :ci and NAKL >= :lo and NAKL <= :hi");
    // A range of a single number, 151 to 151, finds that number. One whose lower end is above the
    // upper, 160 to 100, is an empty result and no error.
    const struct
    {
        QString ci;
        double lo, hi;
        QStringList nakl;
    } cases[] = {
        {"16", 100, 150, {"101", "102", "150"}},
        {"16 ", 100, 150, {"101", "102", "150"}}, // a workshop code typed with a blank
        {"01", 0, 1000, {"205"}},
        {"1", 0, 1000, {}}, // compared as text: "1" is not "01"
        {"16", 151, 151, {"151"}},
        {"16", 160, 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.ci));
        // The same query is used for each case, so setting a parameter again must replace its
        // earlier value. Leftover bounds would give the rows of the case before.
        q.SetParamText(QStringLiteral("ci"), c.ci);
        q.SetParamNumber(QStringLiteral("lo"), c.lo);
        q.SetParamNumber(QStringLiteral("hi"), c.hi);
        EXPECT_EQ(run(q, statement, "NAKL"), c.nakl);
    }
}

TEST_F(DataSetTest, ClearErrorsForWhatTheTablesDoNotHold)
{
    TQuery q(env);
    // Returns the message of the error, or the word "opened" when nothing was thrown. That word
    // contains none of the names looked for below, so an Open that wrongly succeeds fails those
    // checks.
    auto openFails = [&](const QString& statement) -> QString {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(statement);
        try {
            q.Open();
        } catch (const Error& e) {
            // A failed Open must leave the set closed, not half open with the rows or columns of
            // an earlier statement.
            EXPECT_FALSE(q.Active());
            return e.message();
        }
        return QStringLiteral("opened");
    };
    // The message has to name both the column and the table, since a user with several tables open
    // could not tell otherwise where the column is lacking.
    const QString unknownWhere =
        openFails(QStringLiteral("Select * from 'OSGP.DBF' where NKLX = '3'"));
    EXPECT_TRUE(unknownWhere.contains(QStringLiteral("NKLX"))) << str(unknownWhere);
    EXPECT_TRUE(unknownWhere.contains(QStringLiteral("OSGP.DBF"))) << str(unknownWhere);

    const QString unknownColumn = openFails(QStringLiteral("Select CI, NOPE from 'ARA.DBF'"));
    EXPECT_TRUE(unknownColumn.contains(QStringLiteral("NOPE"))) << str(unknownColumn);
    EXPECT_TRUE(unknownColumn.contains(QStringLiteral("ARA.DBF"))) << str(unknownColumn);

    // A parameter that was never given a value stops the statement. Taking it as blank would
    // quietly return no rows.
    const QString missingParam =
        openFails(QStringLiteral("Select * from 'OSGP.DBF' where NKL = :storekeeper"));
    EXPECT_TRUE(missingParam.contains(QStringLiteral("storekeeper"))) << str(missingParam);

    QFile::remove(path("Prin.dbf"));
    try {
        q.Close();
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("Select * from 'Prin.dbf'"));
        q.Open();
        // Needed because a missing exception would otherwise let the test pass. An exception of
        // another type is not caught here and fails the test too.
        ADD_FAILURE() << "opened a missing table";
    } catch (const TableFileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Prin.dbf"))) << str(e.message());
    }

    // The same absence through the other kind of set, which takes a full path instead of a name in
    // a statement. It must raise the same type of error, name the file and stay closed.
    TTable table(env);
    table.SetTableName(path("Prin.dbf"));
    try {
        table.Open();
        ADD_FAILURE() << "opened a missing table";
    } catch (const TableFileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Prin.dbf"))) << str(e.message());
    }
    EXPECT_FALSE(table.Active());

    // A blank number has no text.
    run(q, QStringLiteral("Select * from 'KACZCH.DBF' where NCHTO = 'Шайба 10'"), "NCHTO");
    // Reads the single row that run left current. The value can be asked whether it is null, but
    // turning it into text is an error, so a caller must ask first.
    EXPECT_TRUE(q.FieldByName(QStringLiteral("OCN")).isNull());
    EXPECT_THROW(q.FieldText(QStringLiteral("OCN")), ConversionError);
}

TEST_F(DataSetTest, BareNamesAreLookedUpInTheProgramFolderOnly)
{
    QTemporaryDir elsewhere;
    // A decoy with the same name and a single card 9999 lies in the current folder. If the bare
    // name were looked up there, the list would hold that card.
    TableBuilder("OSGP.DBF").field("NKART", 'C', 4).record({"9999"}).write(elsewhere.path());
    const QString saved = QDir::currentPath();
    // The current folder belongs to the whole process. It is put back before the result is
    // compared, so neither later tests nor the removal of the temporary folder meet it.
    QDir::setCurrent(elsewhere.path());
    TQuery q(env);
    const QStringList cards = run(q, QStringLiteral("Select * from 'OSGP.DBF'"), "NKART");
    QDir::setCurrent(saved);
    EXPECT_EQ(cards, QStringList({"0012", "0013", "0012", "0014"}));
}

TEST_F(DataSetTest, RecNoReadAndAssignedBack)
{
    TQuery q(env);
    // Run leaves the set at its end, so the test starts with First to have a known row.
    run(q, QStringLiteral("Select * from 'ARA.DBF'"), "NAKL");
    EXPECT_EQ(q.RecordCount(), 6);
    q.First();
    EXPECT_EQ(q.RecNo(), 1);
    q.Next();
    q.Next();
    // Two steps from row 1 lead to row 3, waybill 102. The number is kept, the set moves away, and
    // assigning the number back must lead to the same row.
    const int recNo = q.RecNo();
    EXPECT_EQ(recNo, 3);
    const QString name = q.FieldText(QStringLiteral("NCHTO"));
    q.First();
    q.SetRecNo(recNo);
    EXPECT_EQ(q.FieldText(QStringLiteral("NCHTO")), name);
    EXPECT_EQ(q.FieldText(QStringLiteral("NAKL")), QStringLiteral("102"));
    EXPECT_FALSE(q.Eof());
    // Six rows allow the numbers 1 to 6. Both neighbours of that range throw instead of moving to
    // the nearest row.
    EXPECT_THROW(q.SetRecNo(7), DataSetError);
    EXPECT_THROW(q.SetRecNo(0), DataSetError);
    // Passing the last row sets Eof and leaves the last row current.
    q.SetRecNo(6);
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecNo(), 6);
    // Reads row 2 by its number while row 6 is current, so a listing can show other rows without
    // moving the set.
    EXPECT_EQ(q.valueAt(2, QStringLiteral("NAKL")), Value::number(205));
    // The raw record of a row decodes to the same values.
    const int nakl = q.resultField(QStringLiteral("nakl"));
    EXPECT_EQ(q.resultTable().fieldValue(q.recordAt(2), nakl), Value::number(205));
    EXPECT_THROW(q.resultField(QStringLiteral("NOSUCH")), DataSetError);
    EXPECT_THROW(q.recordAt(7), DataSetError);
    // Rows taken from the set outlive it and a new statement.
    const auto rows = q.resultRows();
    q.Reopen(QStringLiteral("Select * from 'ARA.DBF' where NAKL = 205"));
    EXPECT_EQ(q.RecordCount(), 1);
    ASSERT_EQ(rows->count(), 6);
    EXPECT_EQ(rows->table().fieldValue(rows->record(1), rows->field(QStringLiteral("NAKL"))),
              Value::number(205));
    // An unknown name gives -1 here, whereas resultField of the set throws. The caller must check
    // the index before using it.
    EXPECT_EQ(rows->field(QStringLiteral("NOSUCH")), -1);
    q.Close();
    EXPECT_THROW(q.recordAt(1), DataSetError);
    EXPECT_THROW(q.resultRows(), DataSetError);
    // Works after the set was closed: index 2 is the third row, whose name was read from the set
    // at the start.
    EXPECT_EQ(rows->table().fieldText(rows->record(2), rows->field(QStringLiteral("nchto"))), name);
}

// A grid keeps the rows of a listing while the set they came from writes, appends, catches up
// with another copy's appends and rereads a record that copy changed: the rows read exactly as
// they did when taken. Enough records are appended for the table's buffer to be replaced.
TEST_F(DataSetTest, RowsTakenStayAsTheyWereWhileTheSetGoesOn)
{
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<DataSet>(const Environment&)> open;
        // Tells whether the set holds the complete table. Such a set can take in records appended
        // by others, so its expected row count differs.
        bool wholeTable;
    } cases[] = {
        {"table",
         [](const Environment& e) {
             auto t = std::make_unique<TTable>(e);
             t->SetTableName(e.programFolder + QStringLiteral("ARA.DBF"));
             t->Open();
             return std::unique_ptr<DataSet>(std::move(t));
         },
         true},
        {"query of the whole table",
         [](const Environment& e) {
             auto q = std::make_unique<TQuery>(e);
             // Makes the query writable. It has to be asked for before opening, and without it
             // Edit below would throw.
             q->SetRequestLive(true);
             q->Reopen(QStringLiteral("Select * from 'ARA.DBF'"));
             return std::unique_ptr<DataSet>(std::move(q));
         },
         true},
        {"query with a condition",
         [](const Environment& e) {
             auto q = std::make_unique<TQuery>(e);
             q->SetRequestLive(true);
             q->Reopen(QStringLiteral("Select * from 'ARA.DBF' where KOL >= 1"));
             return std::unique_ptr<DataSet>(std::move(q));
         },
         false},
    };
    // The cases change the same file, so each one starts by putting these bytes back. Otherwise
    // the second case would open a table of more than a hundred records.
    const QByteArray original = testsupport::fileBytes(path("ARA.DBF"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block closes the file before the set is opened, so the bytes held in its
            // buffer have reached the disk.
            QFile file(path("ARA.DBF"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(original), original.size());
        }
        std::unique_ptr<DataSet> set = c.open(env);
        const auto rows = set->resultRows();
        // Copies the bytes, because record() returns only a view. Comparing views later would
        // compare the rows with themselves and could not show a change.
        QList<QByteArray> taken;
        for (int row = 0; row < rows->count(); ++row)
            taken.append(rows->record(row).toByteArray());
        ASSERT_EQ(taken.size(), 6);

        set->SetRecNo(1);
        set->Edit();
        set->SetFieldText(QStringLiteral("KOL"), QStringLiteral("99"));
        set->Post();
        // Takes the set from 6 rows to 66, each with amount 1 so that it also meets the condition
        // KOL >= 1 of the third case.
        for (int i = 0; i < 60; ++i) {
            set->Insert();
            set->SetFieldText(QStringLiteral("NCHTO"), QStringLiteral("Новое %1").arg(i));
            set->SetFieldText(QStringLiteral("KOL"), QStringLiteral("1"));
            set->Post();
        }
        asAnotherCopy([&] {
            DbfTable other(path("ARA.DBF"));
            // A copy of the raw record that may be changed. It is first written back over record 2
            // with the amount 77 and then appended 40 times, so the file ends with 106 records.
            QByteArray record = other.record(2).toByteArray();
            other.encodeField(record, other.fieldIndex(QStringLiteral("KOL")), Value::number(77),
                              env.format);
            other.writeRecord(2, record);
            for (int i = 0; i < 40; ++i)
                other.appendRecord(record);
        });
        // A set with a condition is not asked to catch up, so the 40 appended records do not enter
        // it and the counts below leave them out.
        if (c.wholeTable) {
            EXPECT_EQ(set->CatchUp().added, 40);
        }
        // The set still holds the old amount 3 of this row. Rereading takes the 77 from the file,
        // and true means that the record was still the same one at its number.
        set->SetRecNo(2);
        EXPECT_TRUE(set->RereadCurrent());
        EXPECT_EQ(set->FieldText(QStringLiteral("KOL")), QStringLiteral("77"));
        set->SetRecNo(3);
        set->Delete();
        // The set itself goes on with what it wrote, read again and deleted.
        EXPECT_EQ(set->RecordCount(), c.wholeTable ? 6 + 60 + 40 - 1 : 6 + 60 - 1);
        EXPECT_EQ(set->valueAt(1, QStringLiteral("KOL")), Value::number(99));
        EXPECT_EQ(set->valueAt(2, QStringLiteral("KOL")), Value::number(77));
        EXPECT_EQ(set->valueAt(3, QStringLiteral("NAKL")), Value::number(150));
        // The last inserted name stood at row 66 and is at 65 after the deletion. valueAt returns
        // text padded to the 50 characters of the field, so the expected text is padded as well.
        EXPECT_EQ(set->valueAt(65, QStringLiteral("NCHTO")),
                  Value::text(QStringLiteral("Новое 59").leftJustified(50)));
        set->Close();

        // By now the set is closed, and its table was edited, extended, reread and shortened. The
        // six rows must still match the copies byte for byte.
        ASSERT_EQ(rows->count(), 6);
        for (int row = 0; row < rows->count(); ++row)
            EXPECT_EQ(rows->record(row).toByteArray(), taken.at(row)) << row;
        EXPECT_EQ(rows->table().fieldText(rows->record(1), rows->field(QStringLiteral("NCHTO"))),
                  QStringLiteral("Шайба 10"));
    }
}

// A condition is checked on every record of a file many times larger than one read of the
// scan; the records it keeps are those the whole table holds.
TEST_F(DataSetTest, AConditionFindsItsRecordsThroughTheWholeFile)
{
    TableBuilder big("BIG.DBF");
    big.field("NAKL", 'N', 6).field("NCHTO", 'C', 50).field("KOL", 'N', 10);
    constexpr int kRecords = 20000; // about 1.3 MB
    for (int i = 1; i <= kRecords; ++i) {
        const QString name = QStringLiteral("Изделие %1").arg(i % 7 == 0 ? "Шестерня" : "Вал");
        // Marks 20 of the 20000 records as deleted: 999, 1999 and so on up to 19999. They are
        // spread over the file, so a scan that loses count at a deleted record would show it.
        if (i % 1000 == 999)
            big.deletedRecord({QString::number(i), name, "1"});
        else
            big.record({QString::number(i), name, QString::number(i % 100)});
    }
    big.write(dir.path());
    const struct
    {
        const char* where;
        // The same condition as the text beside it, written in C++ for the number of the record.
        // It can be worked out from the number alone because name and amount are both derived from
        // it.
        std::function<bool(int)> keeps;
    } cases[] = {
        {"NCHTO like '%Шест%'",
         [](int i) {
             return i % 7 == 0;
         }},
        {"NAKL >= 3000 and NAKL <= 13050 and KOL = 50",
         [](int i) {
             return i >= 3000 && i <= 13050 && i % 100 == 50;
         }},
        {"KOL >= 0",
         [](int) {
             return true;
         }},
        {"NCHTO = 'нет такого'",
         [](int) {
             return false;
         }},
    };
    // Opened without a condition, this table supplies the expected records. Deleted ones are not
    // among its rows, so the conditions below need not exclude them.
    TTable whole(env);
    whole.SetTableName(path("BIG.DBF"));
    whole.Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TQuery q(env);
        q.Reopen(
            QStringLiteral("Select * from 'BIG.DBF' where %1").arg(QString::fromUtf8(c.where)));
        // Gathers raw records in file order. For the range from 3000 to 13050 with amount 50 these
        // are 3050, 3150 and so on up to 13050, which makes 101; KOL >= 0 keeps the 19980 live
        // ones.
        QList<QByteArray> expected;
        for (int row = 1; row <= whole.RecordCount(); ++row) {
            const int nakl = int(whole.valueAt(row, QStringLiteral("NAKL")).numberValue());
            if (c.keeps(nakl))
                expected.append(whole.recordAt(row).toByteArray());
        }
        // Checked as an ASSERT since the loop below indexes the expected list by row number; with
        // a longer result it would run past the end of the list.
        ASSERT_EQ(q.RecordCount(), expected.size());
        for (int row = 1; row <= q.RecordCount(); ++row)
            ASSERT_EQ(q.recordAt(row).toByteArray(), expected.at(row - 1)) << row;
    }
}

// Every Open reads the file as it is then, a record another copy rewrote in place (same size,
// same count) included; a set already open keeps what it read.
TEST_F(DataSetTest, AnOpenSeesWhatAnotherCopyRewroteInPlace)
{
    for (const char* statement :
         {"Select * from 'ARA.DBF'", "Select * from 'ARA.DBF' where NCHTO like 'Шайба%'"}) {
        SCOPED_TRACE(statement);
        // Stays open through the change and supplies the old values to compare with.
        TQuery before(env);
        before.Reopen(QString::fromUtf8(statement));
        const auto rows = before.resultRows();
        const qint64 size = QFileInfo(path("ARA.DBF")).size();
        asAnotherCopy([&] {
            DbfTable other(path("ARA.DBF"));
            QByteArray record = other.record(2).toByteArray();
            const int kol = other.fieldIndex(QStringLiteral("KOL"));
            // Adds 1 to whatever is there, because the second statement meets the file as the
            // first round left it: 3 becomes 4, then 4 becomes 5. A fixed amount would change
            // nothing in the second round.
            const double now = other.fieldValue(record, kol).numberValue();
            other.encodeField(record, kol, Value::number(now + 1), env.format);
            other.writeRecord(2, record);
        });
        // Confirms that the file size gives no hint of the change. A set that reused earlier rows
        // because the size was the same would fail the check below.
        ASSERT_EQ(QFileInfo(path("ARA.DBF")).size(), size);
        TQuery after(env);
        after.Reopen(QString::fromUtf8(statement));
        const auto value = [](const DataSet& set, int recNo) {
            return set.valueAt(recNo, QStringLiteral("KOL")).numberValue();
        };
        // The condition on the name leaves one row, while the whole table has the same record as
        // its second row.
        const int row = after.RecordCount() == 1 ? 1 : 2;
        // Both sets are open on the same file, yet each shows the amount from the moment it was
        // opened, so they differ by exactly 1.
        EXPECT_EQ(value(after, row), value(before, row) + 1);
        EXPECT_EQ(
            rows->table().fieldValue(rows->record(row - 1), rows->field(QStringLiteral("KOL"))),
            Value::number(value(before, row)));
    }
}

// T.DBF with records "NAME:N", a leading '*' for a deleted one, as another program (dBASE's
// PACK or SORT, a backup copied over it) leaves the file.
void writeNamed(const QString& folder, const QStringList& records)
{
    TableBuilder table("T.DBF");
    table.field("NAME", 'C', 10).field("N", 'N', 5);
    for (const QString& r : records) {
        // Works on a copy of the text, since remove changes the string it is called on. "*X:9"
        // becomes the two field values "X" and "9".
        const QStringList parts = QString(r).remove(QLatin1Char('*')).split(QLatin1Char(':'));
        if (r.startsWith(QLatin1Char('*')))
            table.deletedRecord(parts);
        else
            table.record(parts);
    }
    table.write(folder);
}

// Opens the file itself instead of asking a set, so it returns what really was written, in file
// order and without deleted records. Fields 0 and 1 are NAME and N as writeNamed creates them.
QStringList liveNamed(const QString& path, const TextFormat& format)
{
    DbfTable t(path);
    QStringList out;
    t.forEachLive([&](qint64, QByteArrayView record) {
        out << t.fieldText(record, 0) + QLatin1Char(':') + toText(t.fieldValue(record, 1), format);
    });
    return out;
}

// The set read the table, then another program rewrote it before the set changes C's record:
// the change goes to C wherever it now lies, or is refused with nothing written when C is gone
// or no longer one record. Both a table component and a statement with a condition.
TEST_F(DataSetTest, AWriteByRecordNumberFindsItsRecordInATableAnotherProgramRewrote)
{
    // C is record 4 here because the deleted X takes number 2. After the pack it is record 3 and
    // after the sort record 2, so a write to number 4 would hit D or B.
    const QStringList read = {"A:1", "*X:9", "B:2", "C:3", "D:4"};
    struct Case
    {
        const char* what;
        QStringList rewritten;
        QStringList afterPost; // empty: refused
        QStringList afterDelete;
    };
    // The key field NAME decides which record is meant. In the last case one of the two C records
    // still has the old N, but the name no longer picks out one record, so the write is refused.
    const Case cases[] = {
        {"packed",
         {"A:1", "B:2", "C:3", "D:4"},
         {"A:1", "B:2", "C:33", "D:4"},
         {"A:1", "B:2", "D:4"}},
        {"sorted",
         {"D:4", "C:3", "*X:9", "B:2", "A:1"},
         {"D:4", "C:33", "B:2", "A:1"},
         {"D:4", "B:2", "A:1"}},
        {"restored without C", {"A:1", "B:2", "D:4", "E:5"}, {}, {}},
        {"C twice", {"C:3", "A:1", "C:30", "B:2", "D:4"}, {}, {}},
    };
    const QString t = path("T.DBF");
    for (const Case& c : cases) {
        for (const bool post : {true, false}) {
            for (const bool filtered : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (post ? ", Post" : ", Delete") +
                             (filtered ? ", with a condition" : ""));
                writeNamed(dir.path(), read);
                TTable table(env);
                TQuery query(env);
                query.SetRequestLive(true);
                // Only one of the two sets is opened. The cast gives both branches of the choice
                // the same type, and the rest of the test then runs on either through the base
                // class.
                DataSet& set = filtered ? static_cast<DataSet&>(query) : table;
                if (filtered) {
                    query.Reopen("Select * from 'T.DBF' where N >= :n", {{"n", Value::number(2)}});
                } else {
                    table.SetTableName(t);
                    table.Open();
                }
                // Names the fields by which a record is recognised after its number has become
                // unreliable.
                set.SetKeyFields({"NAME"});
                // The whole table shows A, B, C, D, so C is row 3. The condition N >= 2 drops A
                // and makes it row 2.
                set.SetRecNo(filtered ? 2 : 3);
                ASSERT_EQ(set.FieldText("NAME"), "C");
                // Happens while the set is open, so the set still has the old record numbers when
                // the change below is made.
                writeNamed(dir.path(), c.rewritten);
                const QByteArray before = testsupport::fileBytes(t);

                const QStringList& expected = post ? c.afterPost : c.afterDelete;
                // Edit, the new value and Post form one step here, and Delete is the other. The
                // same calls are used for a change that must succeed and for one that must be
                // refused.
                const auto change = [&] {
                    if (post) {
                        set.Edit();
                        set.SetFieldText("N", "33");
                        set.Post();
                    } else {
                        set.Delete();
                    }
                };
                if (expected.isEmpty()) {
                    try {
                        change();
                        ADD_FAILURE() << "written";
                    } catch (const RecordChangedError& e) {
                        EXPECT_EQ(e.message(),
                                  "Запись таблицы " + store::shownPath(t) +
                                      " изменена или удалена другой программой после того, как "
                                      "была прочитана. Ничего не записано; откройте данные "
                                      "заново.");
                    }
                    // Besides raising the error, a refusal must leave the file byte for byte as
                    // the other program wrote it.
                    EXPECT_EQ(testsupport::fileBytes(t), before);
                    continue;
                }
                change();
                EXPECT_EQ(liveNamed(t, env.format), expected);
                if (post) {
                    // The row follows its record: a second change goes there at once.
                    EXPECT_EQ(set.FieldText("N"), "33");
                    // A second change without reopening. It succeeds only if the row has taken
                    // over the new number and contents of its record; otherwise the value just
                    // written would itself look like a foreign change.
                    set.Edit();
                    set.SetFieldText("N", "34");
                    set.Post();
                    QStringList again = expected;
                    again.replaceInStrings("C:33", "C:34");
                    EXPECT_EQ(liveNamed(t, env.format), again);
                }
            }
        }
    }
}

// A row inserted into a set with a condition has no record among those its scan kept. Another
// program then sorted the table so that the record of a row deleted next lies at the inserted
// row's number: the inserted row still shows what was inserted.
TEST_F(DataSetTest, ADeleteOfAMovedRecordLeavesTheRowAtItsNewNumberAsItWas)
{
    writeNamed(dir.path(), {"A:1", "*X:9", "B:2", "C:3"});
    TQuery query(env);
    query.SetRequestLive(true);
    query.Reopen("Select * from 'T.DBF' where N >= :n", {{"n", Value::number(2)}});
    query.SetKeyFields({"NAME"});
    query.Insert();
    query.SetFieldText("NAME", "E");
    query.SetFieldText("N", "5");
    query.Post(); // record 5
    // C and E have changed places: E lies at 4 and C at 5, the number the set remembers for its
    // inserted row E.
    writeNamed(dir.path(), {"A:1", "*X:9", "B:2", "E:5", "C:3"});

    query.SetRecNo(2);
    ASSERT_EQ(query.FieldText("NAME"), "C");
    // C is looked up, found at 5 and deleted there. The row of E remembers 5 as well, so it must
    // neither vanish nor start to show the contents of C.
    query.Delete(); // C, found at 5
    EXPECT_EQ(liveNamed(path("T.DBF"), env.format), QStringList({"A:1", "B:2", "E:5"}));
    // B and E remain. The row after the deleted one becomes current, which is E.
    ASSERT_EQ(query.RecordCount(), 2);
    EXPECT_EQ(query.FieldText("NAME"), "E");
    EXPECT_EQ(query.FieldText("N"), "5");
}

// A set that holds its whole table reads it again when a number it knows no longer holds its
// record: after a pack (the file shrank) on catching up, after a sort on reading the record again.
TEST_F(DataSetTest, CatchUpAndRereadReadARewrittenTableAgain)
{
    writeNamed(dir.path(), {"A:1", "*X:9", "B:2", "C:3", "D:4"});
    TTable table(env);
    table.SetTableName(path("T.DBF"));
    table.Open();
    table.SetKeyFields({"NAME"});
    // Reads the names by row number, so the current row does not move. The texts come padded to
    // the field width and are trimmed.
    const auto rows = [&] {
        QStringList out;
        for (int row = 1; row <= table.RecordCount(); ++row)
            out << table.valueAt(row, "NAME").textValue().trimmed();
        return out;
    };

    writeNamed(dir.path(), {
                               "A:1",
                               "B:2",
                               "C:3",
                               "D:4",
                           });
    // The set knows D as record 5, but the packed file has four records. Nothing can be appended
    // to numbers that no longer hold, so the whole table is read again and readAgain says so.
    const DataSet::CaughtUp caught = table.CatchUp();
    EXPECT_TRUE(caught.readAgain);
    EXPECT_EQ(rows(), QStringList({"A", "B", "C", "D"}));
    EXPECT_TRUE(table.Locate("NAME", "D", false));
    // True shows that the rows now have the new numbers: D is found at 4 with the contents
    // expected.
    EXPECT_TRUE(table.RereadCurrent());

    writeNamed(dir.path(), {"D:4", "C:3", "B:2", "A:1"});
    // The set has not noticed the sort yet, so the search runs on its old rows and D is still row
    // 4.
    ASSERT_TRUE(table.Locate("NAME", "D", false));
    // Record 4 in the file is now A. The false result tells the caller that the current record was
    // not simply refreshed; the set has read the table again and its rows are in the new order.
    EXPECT_FALSE(table.RereadCurrent());
    EXPECT_EQ(rows(), QStringList({"D", "C", "B", "A"}));
    ASSERT_TRUE(table.Locate("NAME", "B", false));
    EXPECT_TRUE(table.RereadCurrent());
    EXPECT_EQ(table.FieldText("N"), "2");
}

// The names of a set's rows as it shows them, "NAME:N".
QStringList shownNamed(const DataSet& set, const TextFormat& format)
{
    QStringList out;
    for (int row = 1; row <= set.RecordCount(); ++row)
        out << set.valueAt(row, "NAME").textValue().trimmed() + QLatin1Char(':') +
                   toText(set.valueAt(row, "N"), format);
    return out;
}

// Another program sorted the table under a set with a condition: a post follows its record to a
// number that another row of the set still knows. That row keeps showing its own record, and
// its own post then lands on it.
TEST_F(DataSetTest, ARowWhoseRecordMovedToAnotherRowsNumberLeavesThatRowItsOwnRecord)
{
    writeNamed(dir.path(), {"A:1", "B:2", "C:3", "D:4"});
    TQuery query(env);
    query.SetRequestLive(true);
    query.Reopen("Select * from 'T.DBF' where N >= :n", {{"n", Value::number(2)}});
    query.SetKeyFields({"NAME"});
    // D is changed through the set first, so its row holds a value newer than the scan. Reading
    // that row back from what the scan kept would show 4 instead of 40.
    query.SetRecNo(3); // D, record 4
    query.Edit();
    query.SetFieldText("N", "40");
    query.Post();
    // The order is reversed: D is record 1, C 2, B 3 and A 4. The set still remembers B at 2, C at
    // 3 and D at 4.
    writeNamed(dir.path(), {"D:40", "C:3", "B:2", "A:1"});

    query.SetRecNo(1); // B, found at 3, C's number in the set
    query.Edit();
    query.SetFieldText("N", "20");
    query.Post();
    query.SetRecNo(2); // C, found at 2
    query.Edit();
    query.SetFieldText("N", "30");
    query.Post();
    EXPECT_EQ(shownNamed(query, env.format), QStringList({"B:20", "C:30", "D:40"}));
    // The last row is found at 1, while its remembered number 4 now holds A. A write by number
    // alone would have destroyed A, which the final look at the file rules out.
    query.SetRecNo(3); // D, held at 4, found at 1
    query.Edit();
    query.SetFieldText("N", "41");
    query.Post();
    EXPECT_EQ(shownNamed(query, env.format), QStringList({"B:20", "C:30", "D:41"}));
    EXPECT_EQ(liveNamed(path("T.DBF"), env.format), QStringList({"D:41", "C:30", "B:20", "A:1"}));
}

// A set that holds its whole table: a write that finds the record numbers changed by another
// program (a pack that shortened the file, even when the write's own append grows it back; a
// sort that moved the record) reads the rows again on the record written, or on the one after
// the record deleted, and a search by name then finds the rows where they now are.
TEST_F(DataSetTest, AWholeTableSetReadsItsRowsAgainWhenAWriteFindsTheNumbersChanged)
{
    const QStringList read = {"A:1", "*X:9", "B:2", "C:3", "D:4"};
    const QStringList packed = {"A:1", "B:2", "C:3", "D:4"};
    const QStringList sorted = {"D:4", "C:3", "B:2", "A:1"};
    enum class Write
    {
        Post, // N ten times as much
        Delete,
        Insert // E:5
    };
    struct Case
    {
        QStringList rewritten;
        const char* name; // of the row current before the write
        Write write;
        QStringList rows; // as the set shows them after the write, and the file holds them
        const char* current;
    };
    // In the insert case the packed file has four records and the new one makes five, as many as
    // the set had read, so comparing the counts after the write would show nothing. When A is
    // deleted from the sorted table no row follows it, and the row before it becomes current.
    const Case cases[] = {
        {packed, "A", Write::Post, {"A:10", "B:2", "C:3", "D:4"}, "A"}, // A at its own number
        {packed, "B", Write::Delete, {"A:1", "C:3", "D:4"}, "C"},
        {packed, "D", Write::Insert, {"A:1", "B:2", "C:3", "D:4", "E:5"}, "E"},
        {sorted, "B", Write::Post, {"D:4", "C:3", "B:20", "A:1"}, "B"},
        {sorted, "A", Write::Delete, {"D:4", "C:3", "B:2"}, "B"}, // A was the last
    };
    for (const Case& c : cases) {
        // Without key fields the record is recognised by its whole contents. That works here
        // because no two records are alike and the other program moved them without changing them.
        for (const bool keyed : {true, false}) {
            SCOPED_TRACE(std::string(c.rewritten == packed ? "packed, " : "sorted, ") + c.name +
                         (c.write == Write::Post     ? " posted"
                          : c.write == Write::Delete ? " deleted"
                                                     : ", then E inserted") +
                         (keyed ? ", by key" : ", by the whole record"));
            writeNamed(dir.path(), read);
            TTable table(env);
            table.SetTableName(path("T.DBF"));
            table.Open();
            if (keyed)
                table.SetKeyFields({"NAME"});
            // Two searches by one field build its index.
            ASSERT_TRUE(table.Locate("NAME", "D", false));
            ASSERT_TRUE(table.Locate("NAME", c.name, false));
            writeNamed(dir.path(), c.rewritten);
            switch (c.write) {
            case Write::Post:
                table.Edit();
                // Multiplies the value by ten, so A goes from 1 to 10 and B from 2 to 20.
                table.SetFieldValue("N", Value::number(table.FieldByName("N").numberValue() * 10));
                table.Post();
                break;
            case Write::Delete:
                table.Delete();
                break;
            case Write::Insert:
                table.Insert();
                table.SetFieldText("NAME", "E");
                table.SetFieldText("N", "5");
                table.Post();
                break;
            }
            // The set and the file are compared with the same list. Together the two checks show
            // that the write landed on the right record and that the rows were read again.
            EXPECT_EQ(shownNamed(table, env.format), c.rows);
            EXPECT_EQ(liveNamed(path("T.DBF"), env.format), c.rows);
            EXPECT_EQ(table.FieldText("NAME"), c.current);
            // Searches for each name in turn and reads the name back from the row found, so a
            // stale position in the index shows at once.
            for (const QString& row : c.rows) {
                const QString rowName = row.section(':', 0, 0);
                ASSERT_TRUE(table.Locate("NAME", rowName, false)) << rowName.toStdString();
                EXPECT_EQ(table.FieldText("NAME"), rowName);
            }
        }
    }
}

TEST_F(DataSetTest, LiveQueryWritesTheRecordBehindTheRow)
{
    const QByteArray before = testsupport::fileBytes(path("OSGP.DBF"));
    TQuery q(env);
    // Set before opening, so that the rows of the query can be edited.
    q.SetRequestLive(true);
    TDataSource source(&q);
    // The spies are attached while the query is closed, so the first opening is counted as well.
    QSignalSpy opened(&source, &TDataSource::opened);
    QSignalSpy closed(&source, &TDataSource::closed);
    QSignalSpy moved(&source, &TDataSource::currentChanged);
    QSignalSpy rowsChanged(&source, &TDataSource::rowsChanged);
    run(q, QStringLiteral("Select * from 'OSGP.DBF' where NKL = '3'"), "NKART");
    EXPECT_EQ(opened.count(), 1);
    // Walking three rows reports at least three moves. Only a lower bound is checked, since First
    // and Next may report further ones.
    EXPECT_GE(moved.count(), 3);
    // Starts the count again, so the check after the deletion sees only the moves made from here
    // on.
    moved.clear();
    q.SetRecNo(2); // file record 2, "Болт М10"
    q.Edit();
    q.SetFieldText(QStringLiteral("OST"), QStringLiteral("42"));
    // A text that is no number is refused without ending the edit. The 42 set before it stays, and
    // Post then writes it.
    EXPECT_THROW(q.SetFieldText(QStringLiteral("OST"), QStringLiteral("4x")), ConversionError);
    q.Post();
    // The new value must show in three ways: as the current field, by row number and in the raw
    // record. Otherwise a grid and a form could show different amounts.
    EXPECT_EQ(q.FieldText(QStringLiteral("OST")), QStringLiteral("42"));
    EXPECT_EQ(q.valueAt(2, QStringLiteral("OST")), Value::number(42));
    EXPECT_EQ(q.resultTable().fieldValue(q.recordAt(2), q.resultField(QStringLiteral("OST"))),
              Value::number(42));
    // One Post gives one signal; setting the field beforehand gave none.
    EXPECT_EQ(rowsChanged.count(), 1);
    {
        DbfTable file(path("OSGP.DBF"));
        EXPECT_EQ(file.fieldValue(file.record(2), file.fieldIndex(QStringLiteral("OST"))),
                  Value::number(42));
        // Every other record is byte for byte as it was.
        const int len = file.recordLength();
        // The file consists of a header, four records of equal length and one closing byte, so
        // taking the last two from the size leaves the length of the header. Record 3 then starts
        // two record lengths further on.
        const qsizetype start = before.size() - 1 - 4 * len;
        for (qint64 recno : {1, 3, 4})
            EXPECT_EQ(file.record(recno).toByteArray(), before.mid(start + (recno - 1) * len, len));
    }

    // Delete drops the row and deletes the record in the file.
    q.SetRecNo(1);
    // Three rows become two. Row number 1 now means the former second row, "Болт М10", and nothing
    // has to be reopened.
    q.Delete();
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldText(QStringLiteral("NCHTO")), QStringLiteral("Болт М10"));
    EXPECT_EQ(rowsChanged.count(), 2);
    EXPECT_GE(moved.count(), 2); // SetRecNo and the row after the deleted one
    EXPECT_EQ(closed.count(), 0);
    {
        DbfTable file(path("OSGP.DBF"));
        // The record is marked as deleted and keeps its place, so the records behind it keep their
        // numbers and the other row still points to the right one.
        EXPECT_TRUE(file.isDeleted(1));
        EXPECT_FALSE(file.isDeleted(2));
    }
    // The query closes and opens once more here. The earlier run also began with Close, but on a
    // query that was not open, and that gave no signal.
    EXPECT_EQ(run(q, QStringLiteral("Select * from 'OSGP.DBF'"), "NKART"),
              QStringList({"0013", "0012", "0014"}));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(opened.count(), 2);
}

TEST_F(DataSetTest, ReadOnlyQueryRefusesChanges)
{
    // A query is read-only unless a live result is asked for.
    TQuery q(env);
    run(q, QStringLiteral("Select * from 'OSGP.DBF'"), "NKART");
    const QByteArray before = testsupport::fileBytes(path("OSGP.DBF"));
    // Each kind of change throws, including setting a field and posting without an edit begun.
    // Neither the four rows nor the file may change by it.
    EXPECT_THROW(q.Edit(), DataSetError);
    EXPECT_THROW(q.Delete(), DataSetError);
    EXPECT_THROW(q.SetFieldText(QStringLiteral("OST"), QStringLiteral("1")), DataSetError);
    EXPECT_THROW(q.Post(), DataSetError);
    EXPECT_EQ(q.RecordCount(), 4);
    EXPECT_EQ(testsupport::fileBytes(path("OSGP.DBF")), before);
}

TEST_F(DataSetTest, TableLocatesInsertsAndEdits)
{
    TTable t(env);
    t.SetTableName(path("OSGP.DBF"));
    // Opens the table just as Open does.
    t.SetActive(true);
    // The name is fixed while the table is open; it must be closed before another file is chosen.
    EXPECT_THROW(t.SetTableName(path("ARA.DBF")), DataSetError);
    EXPECT_EQ(t.RecordCount(), 4);

    // A partial search compares the beginning of the text, also for numbers: "4" finds the balance
    // 40, while the balance 10 does not begin with it. A date is searched for as it is typed, and
    // 06.01.2024 gives record 3, the first of the two with that day.
    const struct
    {
        const char* field;
        QString text;
        bool partial;
        int recNo; // 0: not found
    } cases[] = {
        {"NCHTO", "Болт М10", false, 2},   // the whole name, not the longer one before it
        {"NCHTO", "Болт М10", true, 1},    // the first name that begins with it
        {"NCHTO", "Болт М10  ", false, 2}, // trailing blanks do not count
        {"NCHTO", "болт", true, 0},        // case-sensitive
        {"NCHTO", "Болт М10 длинный", true, 1},
        {"NCHTO", "Болт М10 длинный и", true, 0},
        {"nchto", "Гайка", false, 0},
        {"nchto", "Гайка", true, 3},
        {"OST", "40", false, 4},
        {"OST", "4", true, 4},
        {"DOST", "06.01.2024", false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.text));
        // Starting from the last row shows that a search begins at the top of the table, not at
        // the current row. It also gives a known place to check after a failed search, which must
        // leave row 4 current.
        t.SetRecNo(4);
        EXPECT_EQ(t.Locate(QLatin1String(c.field), c.text, c.partial), c.recNo != 0);
        EXPECT_EQ(t.RecNo(), c.recNo != 0 ? c.recNo : 4);
    }
    // An unknown field is an error, not a search that found nothing.
    EXPECT_THROW(t.Locate(QStringLiteral("NOPE"), QStringLiteral("x"), false), DataSetError);

    // The new row is filled field by field and reaches the table with Post. NKL is never set for
    // it.
    t.Insert();
    t.SetFieldText(QStringLiteral("NKART"), QStringLiteral("0099"));
    t.SetFieldText(QStringLiteral("DOST"), QStringLiteral("07.01.2024"));
    t.SetFieldText(QStringLiteral("NCHTO"), QStringLiteral("Новый"));
    t.SetFieldText(QStringLiteral("OST"), QStringLiteral("5"));
    t.Post();
    EXPECT_EQ(t.RecordCount(), 5);
    // The new record is appended, so it is the last row, and Post leaves it current.
    EXPECT_EQ(t.RecNo(), 5);
    EXPECT_EQ(t.FieldText(QStringLiteral("NCHTO")), QStringLiteral("Новый"));
    // Earlier searches went through the same field, so an index built then must have taken in the
    // new row.
    EXPECT_TRUE(t.Locate(QStringLiteral("NCHTO"), QStringLiteral("Новый"), false));

    ASSERT_TRUE(t.Locate(QStringLiteral("NCHTO"), QStringLiteral("Гайка М10"), false));
    t.Edit();
    t.SetFieldText(QStringLiteral("NKL"), QStringLiteral("2"));
    t.Post();
    t.Close();

    // Opened after the table was closed, to see what the file itself holds. It must have exactly
    // one record more than before.
    DbfTable file(path("OSGP.DBF"));
    ASSERT_EQ(file.recordSlots(), 5);
    EXPECT_EQ(file.fieldValue(file.record(5), file.fieldIndex(QStringLiteral("DOST"))),
              Value::date(QDate(2024, 1, 7)));
    EXPECT_EQ(file.fieldText(file.record(5), file.fieldIndex(QStringLiteral("NCHTO"))),
              QStringLiteral("Новый"));
    EXPECT_EQ(file.fieldText(file.record(3), file.fieldIndex(QStringLiteral("NKL"))),
              QStringLiteral("2"));
    // Posting an edit of one field must leave the other fields of the record alone.
    EXPECT_EQ(file.fieldText(file.record(3), file.fieldIndex(QStringLiteral("NKART"))),
              QStringLiteral("0012"));
}

TEST_F(DataSetTest, UnpostedChangesAreNeverWritten)
{
    const QByteArray before = testsupport::fileBytes(path("OSGP.DBF"));
    TTable t(env);
    t.SetTableName(path("OSGP.DBF"));
    t.Open();
    t.Edit();
    t.SetFieldText(QStringLiteral("OST"), QStringLiteral("7"));
    // Moving away from a row with unposted changes is refused, so they are neither written nor
    // dropped without the caller deciding.
    EXPECT_THROW(t.Next(), DataSetError);
    // Drops the edit and brings back the balance 10 that the row had before it.
    t.Cancel();
    EXPECT_EQ(t.FieldText(QStringLiteral("OST")), QStringLiteral("10"));
    // Close with an insert under way is allowed, unlike Next, and discards the new row.
    t.Insert();
    t.SetFieldText(QStringLiteral("NCHTO"), QStringLiteral("брошенная"));
    t.Close();
    EXPECT_EQ(testsupport::fileBytes(path("OSGP.DBF")), before);
    // Asking a closed set for its rows or fields throws. A count of 0 would look like an empty
    // table.
    EXPECT_THROW(t.RecordCount(), DataSetError);
    EXPECT_THROW(t.FieldByName(QStringLiteral("OST")), DataSetError);
}

} // namespace
