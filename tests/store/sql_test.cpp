/*
 * Feeds statement texts to the SQL parser and checks the resulting tree or the exact Russian
 * error, then checks the byte matcher behind LIKE on its own. Most tests walk a table of cases,
 * with a trace naming the current one, so a new rule usually needs just one more row. Select and
 * create statements come back as alternatives of one variant, and each test picks out the one it
 * expects before looking inside. The expected messages include positions, so changing a refused
 * statement's text can also change its expected number.
 */
#include "store/errors.h"
#include "store/sql.h"
#include "store/tables.h"

#include <gtest/gtest.h>

using namespace store;
using namespace store::sql;

namespace {

// The statements the windows send, and what the parser must make of them.
struct AcceptedCase
{
    const char* statement;
    const char* table;
    // Empty for "select *"; otherwise the names in the order they were selected.
    QStringList columns;
    int comparisons; // leaves of the WHERE condition; 0 without one
};

// Counts leaves however the condition is grouped, so the cases need not fix the shape of the tree.
// For "(NKL = '1' AND (OST >= 2)) AND OST <= 5.5" the sum is 3, with or without extra levels for
// the parentheses.
int countComparisons(const Condition& c)
{
    if (c.kind == Condition::Kind::Compare)
        return 1;
    int n = 0;
    for (const Condition& child : c.children)
        n += countComparisons(child);
    return n;
}

TEST(SqlParse, AcceptsTheStatementsOfTheProgram)
{
    // The rows vary what the parser must tolerate: keywords in either case, line breaks, a closing
    // semicolon, and table names in single quotes, double quotes or none. A bare name may contain
    // a dot, and a quoted path keeps its blanks and backslashes.
    const AcceptedCase cases[] = {
        {"Select * from 'C:\\path\\KACZCH.DBF'", "C:\\path\\KACZCH.DBF", {}, 0},
        {"Select * from '/tmp/x/KACZCH.DBF'", "/tmp/x/KACZCH.DBF", {}, 0},
        {"Select * from 'OSGP.DBF'", "OSGP.DBF", {}, 0},
        {"Select * from 'OSGP.DBF' where NKL = '3'", "OSGP.DBF", {}, 1},
        {"Select CI, NCHTO, KOL, NAKL from 'ARA.DBF'",
         "ARA.DBF",
         {"CI", "NCHTO", "KOL", "NAKL"},
         0},
        {"Select * from 'Prin.dbf'", "Prin.dbf", {}, 0},
        {"select * from '/a b/KACZCH.DBF' where NCHTO like :pattern", "/a b/KACZCH.DBF", {}, 1},
        {"select * from '/a/KACZCH.DBF' where NCHTO = :name", "/a/KACZCH.DBF", {}, 1},
        {"select NKART, NCHTO, NKL from 'OSGP.DBF' where NKART = :card and NKL = :nkl",
         "OSGP.DBF",
         {"NKART", "NCHTO", "NKL"},
         2},
        {"select NCHTO, KOL, NAKL, CI from 'ARA.DBF' where CI = :ci and NAKL >= :lo and NAKL <= "
         ":hi",
         "ARA.DBF",
         {"NCHTO", "KOL", "NAKL", "CI"},
         3},
        {"SELECT * FROM \"OSGP.DBF\" WHERE (NKL = '1' AND (OST >= 2)) AND OST <= 5.5;",
         "OSGP.DBF",
         {},
         3},
        {"select * from osgp", "osgp", {}, 0},
        {"select * from OSGP.DBF where nkl = 'it''s'", "OSGP.DBF", {}, 1},
        {"Select *\nfrom 'ARA.DBF'\nwhere NAKL >= -3", "ARA.DBF", {}, 1},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.statement);
        const Statement parsed = parse(QString::fromUtf8(c.statement));
        // The pointer reaches into parsed, so that variant has to stay alive while select is used.
        // Another kind of statement gives null, and the assertion then ends the whole test,
        // skipping the remaining rows.
        const auto* select = std::get_if<SelectStatement>(&parsed);
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(select->table.toStdString(), c.table);
        EXPECT_EQ(select->columns.join(u',').toStdString(), c.columns.join(u',').toStdString());
        // A statement without WHERE has no condition to dereference, so it is counted as 0 here.
        EXPECT_EQ(select->where ? countComparisons(*select->where) : 0, c.comparisons);
    }
}

TEST(SqlParse, ReadsOperandsAndOperators)
{
    // The result is kept in a variable because the reference taken below points into it.
    const Statement parsed =
        parse(QStringLiteral("select * from t where A = 'It''s' and B like :Pat and C >= 12.5 and "
                             "D <= -4"));
    const auto& where = *std::get<SelectStatement>(parsed).where;
    // Conditions joined by "and" without parentheses must be four children of one node, not nested
    // pairs. This is asserted because the lines below index up to 3.
    ASSERT_EQ(where.children.size(), 4u);
    EXPECT_EQ(where.children[0].op, CompareOp::Equal);
    EXPECT_EQ(where.children[0].operand.kind, Operand::Kind::Text);
    // A doubled quote inside a text stands for one quote, and the enclosing quotes are dropped.
    EXPECT_EQ(where.children[0].operand.text, QStringLiteral("It's"));
    EXPECT_EQ(where.children[1].op, CompareOp::Like);
    EXPECT_EQ(where.children[1].operand.kind, Operand::Kind::Parameter);
    // The parameter's name loses its colon but keeps its letter case.
    EXPECT_EQ(where.children[1].operand.text, QStringLiteral("Pat"));
    EXPECT_EQ(where.children[2].op, CompareOp::GreaterEqual);
    EXPECT_EQ(where.children[2].operand.number, 12.5);
    EXPECT_EQ(where.children[3].op, CompareOp::LessEqual);
    // The minus sign belongs to the number, so the operand is already negative.
    EXPECT_EQ(where.children[3].operand.number, -4);
}

TEST(SqlParse, RefusesWhatTheDialectDoesNotTake)
{
    const struct
    {
        const char* statement;
        // The message without its common prefix, which the check adds. Positions count from 1: in
        // "Select * FORM" the F is the 10th character. A statement that ends too early is reported
        // one past its last character, so the 13 characters of "Select * from" give 14. An
        // unclosed quote is reported where it opens, and a bad width or precision at the type's
        // name.
        const char* message;
    } cases[] = {
        {"Select * FORM 'OSGP.DBF'", "неожиданное слово «FORM» в позиции 10"},
        {"", "пустой запрос"},
        {"   ", "пустой запрос"},
        {"Select * from", "неожиданный конец запроса в позиции 14"},
        {"Delete from 'OSGP.DBF'", "неожиданное слово «Delete» в позиции 1"},
        {"Select * from 'OSGP.DBF' where NKL = '3", "незакрытая кавычка в позиции 38"},
        {"Select * from 'OSGP.DBF' where NKL <> '3'", "неожиданное слово «<>» в позиции 36"},
        {"Select * from 'OSGP.DBF' where NKL = '3' or NKL = '4'",
         "неожиданное слово «or» в позиции 42"},
        {"Select * from 'OSGP.DBF' where (NKL = '3'", "неожиданный конец запроса в позиции 42"},
        {"Select * from 'OSGP.DBF' where NKL = :",
         "ожидалось имя параметра после «:» в позиции 38"},
        {"Select * from 'OSGP.DBF'; drop", "неожиданное слово «drop» в позиции 27"},
        {"Select * from ''", "пустое имя таблицы в позиции 15"},
        {"Select * from 'x' where 'a' = NKL", "неожиданное слово «'a'» в позиции 25"},
        {"Select * from 'x' where NKL = OST", "неожиданное слово «OST» в позиции 31"},
        {"Select NKL, from 'x'", "неожиданное слово «from» в позиции 13"},
        {"Select * from 'x' where", "неожиданный конец запроса в позиции 24"},
        {"Select * from 'x' where NKL = 12ab", "неожиданное слово «12ab» в позиции 31"},
        {"CREATE TABLE x (A CHARACTER(0))", "ширина CHARACTER должна быть от 1 до 254, позиция 19"},
        {"CREATE TABLE x (A CHARACTER(255))",
         "ширина CHARACTER должна быть от 1 до 254, позиция 19"},
        {"CREATE TABLE x (A DECIMAL(20))", "недопустимый тип DECIMAL(20,0) в позиции 19"},
        {"CREATE TABLE x (A DECIMAL(5,6))", "недопустимый тип DECIMAL(5,6) в позиции 19"},
        {"CREATE TABLE x (A DECIMAL(2.5))", "неожиданное слово «2.5» в позиции 27"},
        {"CREATE TABLE x (A INTEGER)", "неожиданное слово «INTEGER» в позиции 19"},
        {"CREATE TABLE x (ELEVENCHARS DATE)",
         "недопустимое имя поля «ELEVENCHARS» в позиции 17 (до 10 латинских букв, цифр и «_», "
         "первой буквой)"},
        {"CREATE TABLE x (ПОЛЕ DATE)",
         "недопустимое имя поля «ПОЛЕ» в позиции 17 (до 10 латинских букв, цифр и «_», первой "
         "буквой)"},
        {"CREATE TABLE x (A DATE, a DATE)", "поле «a» объявлено дважды, позиция 25"},
        {"CREATE TABLE x ()", "неожиданное слово «)» в позиции 17"},
        {"CREATE x (A DATE)", "неожиданное слово «x» в позиции 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        try {
            parse(QString::fromUtf8(c.statement));
            // Reached only if parse returned. It records the failure without throwing, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const StatementError& e) {
            EXPECT_EQ(e.message().toStdString(), std::string("Ошибка в запросе: ") + c.message);
        }
    }
}

// Each parenthesis is a level of recursion: beyond a depth no person writes the dialect
// refuses, long before the stack would run out (a million levels, as a fuzzer sends them).
TEST(SqlParse, RefusesParenthesesNestedTooDeep)
{
    // Builds a balanced statement, so depth is the only thing that can be wrong with it.
    const auto nested = [](int depth) {
        return QStringLiteral("Select * from 'x' where ") + QString(depth, QLatin1Char('(')) +
               QStringLiteral("NKL = '3'") + QString(depth, QLatin1Char(')'));
    };
    EXPECT_NO_THROW(parse(nested(32)));
    // The text before the first parenthesis is 24 characters long, so the 33rd stands at 24 + 33 =
    // 57. The position is the same for each depth below, since parsing must stop at the first
    // parenthesis too many.
    const int firstRefused = 24 + 32 + 1; // the 33rd parenthesis
    for (const int depth : {33, 1000, 1000000}) {
        SCOPED_TRACE(depth);
        try {
            parse(nested(depth));
            ADD_FAILURE() << "accepted";
        } catch (const StatementError& e) {
            EXPECT_EQ(
                e.message(),
                QStringLiteral("Ошибка в запросе: скобки вложены глубже 32 уровней в позиции %1")
                    .arg(firstRefused));
        }
    }
}

ColumnDef col(const char* name, char type, int width, int decimals = 0)
{
    return ColumnDef{QString::fromLatin1(name), type, width, decimals};
}

// Order counts as well as content. The sizes are compared first so that the loop can index both
// lists.
bool sameColumns(const QList<ColumnDef>& a, const QList<ColumnDef>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].width != b[i].width ||
            a[i].decimals != b[i].decimals)
            return false;
    }
    return true;
}

TEST(SqlParse, CreateTableMapsTheColumnTypes)
{
    // The first two rows join the program's own constants, so a change to a column list there must
    // be repeated here. The last row tries the limits: DECIMAL(1) becomes width 2 and DECIMAL(19)
    // width 20, one more than the precision, while DECIMAL(18,2) becomes 20, two more. Column
    // names come back in capitals, but the table name keeps its case.
    const struct
    {
        QString statement;
        QString table;
        QList<ColumnDef> columns;
    } cases[] = {
        {QStringLiteral("CREATE TABLE ") + tables::balanceCreateName + QLatin1Char('(') +
             tables::balanceColumns + QLatin1Char(')'),
         QStringLiteral("OSGP.DBF"),
         {col("NKART", 'C', 4), col("DOST", 'D', 8), col("CHTO", 'C', 18), col("NCHTO", 'C', 50),
          col("OCN", 'N', 14, 2), col("VES", 'N', 12, 3), col("NKL", 'C', 1), col("NSKL", 'C', 2),
          col("EI", 'C', 2), col("CI", 'C', 2), col("OST", 'N', 6), col("KZK", 'C', 6)}},
        {QStringLiteral("CREATE TABLE ") + tables::receiptCreateName + QLatin1Char('(') +
             tables::receiptColumns + QLatin1Char(')'),
         QStringLiteral("Prin.dbf"),
         {col("NKL", 'N', 3), col("NAKL", 'C', 4), col("NCHTO", 'C', 50), col("DOST", 'D', 8),
          col("KOL", 'N', 11), col("NKOL", 'N', 11), col("CI", 'C', 2)}},
        {QStringLiteral("create table t (a decimal(1), b Decimal(18,2), c DECIMAL(19), d "
                        "character(254))"),
         QStringLiteral("t"),
         {col("A", 'N', 2), col("B", 'N', 20, 2), col("C", 'N', 20), col("D", 'C', 254)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        const Statement parsed = parse(c.statement);
        const auto* create = std::get_if<CreateTableStatement>(&parsed);
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->table, c.table);
        EXPECT_TRUE(sameColumns(create->columns, c.columns));
    }
}

TEST(SqlLike, MatchesWildcardsOverBytes)
{
    // The whole text must match, letter case and trailing blanks included. Some rows catch a
    // matcher that gives up too early: in "aaba" the pattern "%a_a%" fails from the first a and
    // succeeds from the second. Others catch one that uses a byte twice: "a%a" needs two bytes,
    // and in "aba" nothing is left for the second "ab".
    const struct
    {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"%", "", true},
        {"%", "anything", true},
        {"%%", "x", true},
        {"", "", true},
        {"", "a", false},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abc", "Abc", false},
        {"a_c", "abc", true},
        {"a_c", "ac", false},
        {"___", "abc", true},
        {"___", "ab", false},
        {"%bolt%", "big bolt M8", true},
        {"%bolt%", "big BOLT M8", false},
        {"bolt%", "bolt M8", true},
        {"bolt%", "a bolt", false},
        {"%M8", "bolt M8", true},
        {"%M8", "bolt M8 ", false},
        {"a%a", "a", false},
        {"a%a", "aa", true},
        {"a%b%c", "axxbyyc", true},
        {"a%b%c", "axxcyyb", false},
        {"%b_d%", "abxd", true},
        {"%b_d%", "abd", false},
        {"%b_d%", "zbxdz", true},
        {"%a_a%", "aaba", true},
        {"%ab%ab%", "abab", true},
        {"%ab%ab%", "aba", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(LikePattern(QByteArray(c.pattern)).matches(QByteArrayView(c.text)), c.matches);
    }
}

} // namespace
