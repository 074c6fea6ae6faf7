// The grouped sums against the engine's own comparison, record by record.

#include "store/groupedsums.h"

#include "store/codepage.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/parts.h"
#include "tests/support/tablebuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace {

using store::CodePage;
using store::Value;

// One format serves the environment that opens the tables, the sums under test and the reference
// rule. Each of them reads texts such as "5,0" or "21.12.26" through it, so a separate format for
// one side would make the comparison meaningless.
const store::TextFormat format = store::TextFormat::russian(2026);

// One table of a fixture: its code page, its fields and its records' texts.
struct Table
{
    CodePage page = CodePage::Windows1251;
    struct Field
    {
        const char* name;
        char type;
        int width;
        // Left at 0 by the field lists of texts, dates and logicals, which give only three
        // members.
        int decimals = 0;
    };
    std::vector<Field> fields;
    std::vector<QStringList> records;
};

// Member order matters: environment is initialised from dir.path(), so dir has to be declared
// first. Each test declares its Folder before the queries opened from it, so the queries are
// destroyed before QTemporaryDir removes the directory with their files.
struct Folder
{
    QTemporaryDir dir;
    // QTemporaryDir gives its path without a trailing separator, so one is added to make it a
    // folder prefix.
    store::Environment environment{QDir::fromNativeSeparators(dir.path()) + QLatin1Char('/'),
                                   format};

    // The table written as fileName, with rawRecords after its records (the fields' bytes as
    // they are, flag byte first), and opened whole.
    std::unique_ptr<store::TQuery> open(const QString& fileName, const Table& table,
                                        const std::vector<QByteArray>& rawRecords = {})
    {
        testsupport::TableBuilder builder(fileName);
        builder.codePage(table.page);
        for (const Table::Field& f : table.fields)
            builder.field(QString::fromLatin1(f.name), f.type, f.width, f.decimals);
        for (const QStringList& texts : table.records)
            builder.record(texts);
        for (const QByteArray& bytes : rawRecords)
            builder.rawRecord(bytes);
        builder.write(dir.path());
        auto query = std::make_unique<store::TQuery>(environment);
        query->SQL.Add(QStringLiteral("Select * from '%1'").arg(fileName));
        query->Open();
        return query;
    }
};

std::span<const QString> fieldNames(const QStringList& list)
{
    // A view into the list's own storage, with nothing copied: the list must outlive the span and
    // must not be changed while the span is in use.
    return {list.constData(), size_t(list.size())};
}

double plainStep(double sum, double value)
{
    return sum + value;
}

// A sum is either a number or the message it raises.
struct Sum
{
    // Empty when the sum raised; error then holds the message, and it stays empty beside a number.
    std::optional<double> total;
    QString error;
    // Equality covers both the number and the message, so two failures are equal only if they say
    // the same. Doubles are compared without a tolerance: the summed amounts that convert are
    // whole numbers or halves, whose small totals are exact in binary.
    friend bool operator==(const Sum&, const Sum&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Sum& sum)
    {
        return sum.total ? out << *sum.total : out << "raises " << sum.error.toStdString();
    }
};

// Turns a raised store::Error into a value, so that a failing group can be compared and printed
// like a number. Other exceptions pass through and fail the test. Record numbers start at 1.
Sum sumOf(const store::GroupedSums& sums, int grouping, const store::DataSet& asker, int recNo,
          const QStringList& fields)
{
    try {
        return {sums.sumOf(grouping, asker, recNo, fieldNames(fields)), {}};
    } catch (const store::Error& e) {
        return {std::nullopt, e.message()};
    }
}

// The rule itself: every summed record whose key fields the engine calls equal to the asker's,
// added by step in record order; the first value or step that fails is what the sum raises.
Sum byRecords(const store::DataSet& summed, const QStringList& keys, const QString& summedField,
              const store::DataSet& asker, int recNo, const QStringList& askerFields,
              const store::SumStep& step)
{
    // Starting from 0.0 means that an asker whose key meets no record gets 0 and not an error.
    Sum sum{0.0, {}};
    for (int row = 1; row <= summed.RecordCount(); ++row) {
        bool equal = true;
        // Keys pair with the asker's fields by position, not by name, so askerFields needs at
        // least as many entries as keys. The loop stops at the first unequal pair.
        for (qsizetype k = 0; k < keys.size() && equal; ++k)
            equal = store::valuesEqual(summed.valueAt(row, keys[k]),
                                       asker.valueAt(recNo, askerFields[k]), format);
        // Once total is empty the remaining records are passed over, which keeps the first
        // message. For "1", "x", "2" under one key, "x" fails to convert and the "2" is not added.
        if (!equal || !sum.total)
            continue;
        // Both the conversion of the summed field and the step itself can raise, so both stand
        // inside the try. A record of another group never gets this far, and its bad value does no
        // harm here.
        try {
            sum.total = step(*sum.total, store::toNumber(summed.valueAt(row, summedField), format));
        } catch (const store::Error& e) {
            sum = {std::nullopt, e.message()};
        }
    }
    return sum;
}

// A marker to compare expectations with; its text is not a message that a sum is expected to give.
const Sum raises{std::nullopt, QStringLiteral("raises")};

// What each asker row gets, case by case: the keys of the summed table K1 (and K2), the summed
// field Q, the asker's fields A1 (and A2). A Sum "raises" stands for any message.
TEST(GroupedSums, GroupsMeetAsTheEngineComparesValues)
{
    struct Case
    {
        const char* what;
        Table summed;
        Table asker;
        std::vector<Sum> expected; // one for each asker record
    };
    using F = Table::Field;
    // Shared by the cases whose summed field is a number; the last case declares Q as text
    // instead, so that it can hold "x".
    const F q{"Q", 'N', 8, 1};
    const auto sums = [](std::initializer_list<double> totals) {
        std::vector<Sum> out;
        for (const double t : totals)
            out.push_back({t, {}});
        return out;
    };
    // In each case but the last the amounts are different powers of two, so a total names exactly
    // the records that went into it. In the first case 31 = 1+2+4+8+16 is the five spellings of 5,
    // and 384 = 128+256 is "-0" and "0"; the empty number gets 0, so neither "abc" nor "" met it.
    // In the code page cases "«А»" has no equivalent in the DOS page and must not meet "?А?",
    // hence the zeros there.
    const Case cases[] = {
        {"texts against a number read as numbers",
         {CodePage::Windows1251,
          {{"K1", 'C', 6}, q},
          {{"5", "1"},
           {" 5", "2"},
           {"05", "4"},
           {"5.0", "8"},
           {"5,0", "16"},
           {"abc", "32"},
           {"", "64"},
           {"-0", "128"},
           {"0", "256"}}},
         {CodePage::Windows1251, {{"A1", 'N', 6, 1}}, {{"5"}, {""}, {"0"}, {"7"}}},
         sums({31, 0, 384, 0})},
        {"a number against texts",
         {CodePage::Windows1251,
          {{"K1", 'N', 6, 1}, q},
          {{"5", "1"}, {"-0", "2"}, {"0", "4"}, {"", "8"}}},
         {CodePage::Windows1251,
          {{"A1", 'C', 6}},
          {{"5"}, {" 05"}, {"-0"}, {"0,0"}, {"abc"}, {""}}},
         sums({1, 1, 6, 6, 0, 0})},
        {"numbers by value, 0 and -0 alike, an empty number meets only an empty number",
         {CodePage::Windows1251,
          {{"K1", 'N', 6, 1}, q},
          {{"0", "1"}, {"-0", "2"}, {"", "4"}, {"2.5", "8"}, {"2.50", "16"}}},
         {CodePage::Windows1251, {{"A1", 'N', 4, 2}}, {{"0"}, {""}, {"2.5"}, {"3"}}},
         sums({3, 4, 24, 0})},
        {"texts without trailing blanks; leading blanks and letter case count",
         {CodePage::Windows1251,
          {{"K1", 'C', 10}, q},
          {{"Вал", "1"}, {"Вал  ", "2"}, {" Вал", "4"}, {"вал", "8"}, {"", "16"}}},
         {CodePage::Windows1251, {{"A1", 'C', 4}}, {{"Вал"}, {" Вал"}, {"ВАЛ"}, {""}}},
         sums({3, 4, 0, 16})},
        {"texts of the DOS code page asked by Windows texts",
         {CodePage::Dos866, {{"K1", 'C', 10}, q}, {{"Ёрш", "1"}, {"Вал №2", "2"}, {"?А?", "4"}}},
         {CodePage::Windows1251, {{"A1", 'C', 10}}, {{"Ёрш"}, {"Вал №2"}, {"«А»"}, {"?А?"}}},
         sums({1, 2, 0, 4})},
        {"Windows texts asked by texts of the DOS code page",
         {CodePage::Windows1251,
          {{"K1", 'C', 10}, q},
          {{"Ёрш", "1"}, {"Вал №2", "2"}, {"«А»", "4"}}},
         {CodePage::Dos866, {{"A1", 'C', 10}}, {{"Ёрш"}, {"Вал №2"}, {"?А?"}}},
         sums({1, 2, 0})},
        {"dates by day, an empty date meets only an empty date",
         {CodePage::Windows1251,
          {{"K1", 'D', 8}, q},
          {{"20261220", "1"}, {"20261221", "2"}, {"", "4"}, {"20261220", "8"}}},
         {CodePage::Windows1251, {{"A1", 'D', 8}}, {{"20261220"}, {""}, {"20261222"}}},
         sums({9, 4, 0})},
        {"a text against a date read as a date",
         {CodePage::Windows1251,
          {{"K1", 'D', 8}, q},
          {{"20261220", "1"}, {"20261221", "2"}, {"", "4"}}},
         {CodePage::Windows1251, {{"A1", 'C', 10}}, {{"20.12.2026"}, {"21.12.26"}, {"x"}, {""}}},
         sums({1, 2, 0, 0})},
        {"logicals, and a text against a logical as its text",
         {CodePage::Windows1251,
          {{"K1", 'L', 1}, q},
          {{"T", "1"}, {"y", "2"}, {"F", "4"}, {"?", "8"}}},
         {CodePage::Windows1251, {{"A1", 'C', 6}}, {{"True"}, {"False"}, {"T"}, {""}}},
         sums({3, 4, 0, 0})},
        {"a name and a text waybill number asked by a name and a number",
         {CodePage::Windows1251,
          {{"K1", 'C', 10}, {"K2", 'C', 4}, q},
          {{"Вал", "5", "1"}, {"Вал ", " 5", "2"}, {"Вал", "6", "4"}, {"Ось", "5", "8"}}},
         {CodePage::Windows1251,
          {{"A1", 'C', 10}, {"A2", 'N', 4}},
          {{"Вал", "5"}, {"Ось", "5"}, {"Ось", "6"}, {"Вал", ""}}},
         sums({3, 8, 0, 0})},
        {"a text waybill number asked by a number where a date in the key keeps the bytes out",
         {CodePage::Windows1251,
          {{"K1", 'D', 8}, {"K2", 'C', 4}, q},
          {{"20261220", "5", "1"},
           {"20261220", " 5", "2"},
           {"20261220", "05", "4"},
           {"20261221", "5", "8"},
           {"20261220", "x", "16"}}},
         {CodePage::Windows1251,
          {{"A1", 'D', 8}, {"A2", 'N', 4}},
          {{"20261220", "5"}, {"20261221", "5"}, {"20261220", "6"}}},
         sums({7, 8, 0})},
        {"values that do not convert raise when their group is asked for, and only then",
         {CodePage::Windows1251,
          {{"K1", 'C', 6}, {"Q", 'C', 4}},
          {{"Вал", "1"}, {"Вал", "x"}, {"Вал", "2"}, {"Ось", "3"}, {"Шар", ""}}},
         {CodePage::Windows1251, {{"A1", 'C', 6}}, {{"Ось"}, {"Вал"}, {"Шар"}, {"Ёж"}}},
         {{3.0, {}}, raises, raises, {0.0, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, because the cases all use the same two file names.
        Folder folder;
        const auto summed = folder.open(QStringLiteral("SUMMED.DBF"), c.summed);
        const auto asker = folder.open(QStringLiteral("ASKER.DBF"), c.asker);
        QStringList keys, askerFields;
        for (const F& f : c.summed.fields) {
            // The first letter separates key fields from Q. The order of the fields in the table
            // is kept, and it decides which asker field each key is compared with.
            if (f.name[0] == 'K')
                keys << QString::fromLatin1(f.name);
        }
        for (const F& f : c.asker.fields)
            askerFields << QString::fromLatin1(f.name);
        // The row loop indexes expected by record number, so a shorter list would be read past its
        // end. A mismatch leaves the whole test, not just this case.
        ASSERT_EQ(c.expected.size(), c.asker.records.size());
        store::GroupedSums sums(summed->resultRows(), QStringLiteral("Q"), plainStep, format);
        const int grouping = sums.groupBy(fieldNames(keys));
        for (int row = 1; row <= asker->RecordCount(); ++row) {
            const Sum got = sumOf(sums, grouping, *asker, row, askerFields);
            const Sum& expected = c.expected[size_t(row - 1)];
            // For a raising group only the absence of a number is checked here; the comparison
            // with byRecords below also demands the same message.
            if (expected == raises)
                EXPECT_FALSE(got.total) << "row " << row << ": " << got;
            else
                EXPECT_EQ(got, expected) << "row " << row;
            // The second check is independent of the table of expectations: the written totals
            // catch a mistake that the sums and the engine's comparison share, and the rule
            // catches a wrong written total.
            EXPECT_EQ(got, byRecords(*summed, keys, QStringLiteral("Q"), *asker, row, askerFields,
                                     plainStep))
                << "row " << row;
        }
    }
}

// The waybill lines grouped by themselves: what each line's waybill handed over of its product
// over all its lines, asked by the lines of the same set.
TEST(GroupedSums, LinesAskTheirOwnSet)
{
    Folder folder;
    // The set is both summed and asker. "Болт" on waybill 5 has two lines, 5 + 8 = 13, and both of
    // them get 13; the line on waybill 6 keeps its own 1, and "Гайка" on waybill 5 stays apart
    // with 2.5.
    const auto lines = folder.open(
        QStringLiteral("SPR_N.DBF"),
        {CodePage::Windows1251,
         {{"NCHTO", 'C', 20}, {"NAKL", 'N', 6}, {"KOL", 'N', 10, 2}},
         {{"Болт", "5", "5"}, {"Болт", "5", "8"}, {"Болт", "6", "1"}, {"Гайка", "5", "2.5"}}});
    store::GroupedSums sums(lines->resultRows(), QStringLiteral("KOL"), plainStep, format);
    const QStringList fields = {QStringLiteral("NCHTO"), QStringLiteral("NAKL")};
    const int byWaybill = sums.groupBy(fieldNames(fields));
    // One type letter for each key field, in the order given to groupBy: the asker's NCHTO is text
    // and its NAKL a number. The records are filed for such an asker before the first sum is asked
    // for.
    sums.fileFor(byWaybill, "CN");
    std::vector<double> got;
    for (int row = 1; row <= lines->RecordCount(); ++row)
        got.push_back(sums.sumOf(byWaybill, *lines, row, fieldNames(fields)));
    EXPECT_EQ(got, (std::vector<double>{13, 13, 1, 2.5}));
}

// The rows looked up ahead are those of the asker as it was: reopened on other records, or
// written, its rows are read again.
TEST(GroupedSums, AnAskerReopenedOrWrittenIsReadAgain)
{
    Folder folder;
    const auto summed = folder.open(
        QStringLiteral("SUMMED.DBF"),
        {CodePage::Windows1251, {{"K", 'C', 6}, {"Q", 'N', 4}}, {{"Вал", "1"}, {"Ось", "2"}}});
    const auto asker =
        folder.open(QStringLiteral("ASKER.DBF"),
                    {CodePage::Windows1251, {{"A", 'C', 6}}, {{"Вал"}, {"Вал"}, {"Ось"}, {"Ёж"}}});
    store::GroupedSums sums(summed->resultRows(), QStringLiteral("Q"), plainStep, format);
    const QStringList keys = {QStringLiteral("K")}, fields = {QStringLiteral("A")};
    const int grouping = sums.groupBy(fieldNames(keys));
    // The lambda refers to the asker and does not copy it, so after each Reopen or Post the same
    // object is asked again, in its new state.
    const auto sumOfRow = [&](int row) {
        return sums.sumOf(grouping, *asker, row, fieldNames(fields));
    };
    EXPECT_EQ(sumOfRow(1), 1);
    // The condition leaves only the "Ось" record, which now has record number 1. An answer
    // remembered for row 1 from before would still be 1, where 2 is right.
    asker->Reopen(QStringLiteral("Select * from 'ASKER.DBF' where A = :a"),
                  {{QStringLiteral("a"), Value::text(QStringLiteral("Ось"))}});
    EXPECT_EQ(sumOfRow(1), 2);

    asker->Reopen(QStringLiteral("Select * from 'ASKER.DBF'"));
    // The flag is set before the set is reopened, so that the edit further down works on a set
    // opened as live.
    asker->SetRequestLive(true);
    asker->Reopen(QStringLiteral("Select * from 'ASKER.DBF'"));
    // Rows 1 and 2 are asked in order before the edit, which gives the sums occasion to look up
    // row 3 ahead while it still reads "Ось".
    EXPECT_EQ(sumOfRow(1), 1);
    EXPECT_EQ(sumOfRow(2), 1);
    // Move, edit, set and post, in this order. Row 3 changes from "Ось" to "Вал", so its sum must
    // go from 2 to 1; a value looked up before the Post would still give 2.
    asker->SetRecNo(3);
    asker->Edit();
    asker->SetFieldText(QStringLiteral("A"), QStringLiteral("Вал"));
    asker->Post();
    EXPECT_EQ(sumOfRow(3), 1);
}

// Two groupings of one table asked by the same field of the same rows, row after row.
TEST(GroupedSums, GroupingsAskedByTheSameFieldKeepApart)
{
    Folder folder;
    // The two key columns hold the same names crosswise: "Вал" is worth 1 by K1 and 2 by K2, "Ось"
    // the reverse. Mixing up the groupings therefore shows in every answer.
    const auto summed =
        folder.open(QStringLiteral("SUMMED.DBF"), {CodePage::Windows1251,
                                                   {{"K1", 'C', 6}, {"K2", 'C', 6}, {"Q", 'N', 4}},
                                                   {{"Вал", "Ось", "1"}, {"Ось", "Вал", "2"}}});
    const auto asker = folder.open(QStringLiteral("ASKER.DBF"),
                                   {CodePage::Windows1251, {{"A", 'C', 6}}, {{"Вал"}, {"Ось"}}});
    store::GroupedSums sums(summed->resultRows(), QStringLiteral("Q"), plainStep, format);
    const QStringList first = {QStringLiteral("K1")}, second = {QStringLiteral("K2")},
                      fields = {QStringLiteral("A")};
    const int byFirst = sums.groupBy(fieldNames(first));
    const int bySecond = sums.groupBy(fieldNames(second));
    std::vector<double> got;
    // Both groupings are asked for a row before moving to the next. If a lookup were kept by the
    // asker's field and row alone, the second grouping would repeat the first one's answer and
    // give 1, 1, 2, 2.
    for (int row = 1; row <= 2; ++row) {
        got.push_back(sums.sumOf(byFirst, *asker, row, fieldNames(fields)));
        got.push_back(sums.sumOf(bySecond, *asker, row, fieldNames(fields)));
    }
    EXPECT_EQ(got, (std::vector<double>{1, 2, 2, 1}));
}

// The step is the caller's: a step that raises is kept with its group like a value that does
// not convert, and the other groups go on.
TEST(GroupedSums, AStepThatRaisesIsRaisedByItsGroupAlone)
{
    Folder folder;
    const auto table =
        folder.open(QStringLiteral("T.DBF"), {CodePage::Windows1251,
                                              {{"K", 'C', 4}, {"Q", 'N', 4}},
                                              {{"a", "6"}, {"a", "6"}, {"a", "1"}, {"b", "6"}}});
    // Group "a" reaches 6 + 6 = 12 at its second record and raises. Its third record would fit if
    // the failed one were skipped, 6 + 1 = 7, so a number for this group means that the error was
    // lost.
    const auto atMostTen = [](double sum, double value) {
        if (sum + value > 10)
            throw store::ConversionError(QStringLiteral("больше десяти"));
        return sum + value;
    };
    store::GroupedSums sums(table->resultRows(), QStringLiteral("Q"), atMostTen, format);
    const QStringList keys = {QStringLiteral("K")};
    const int grouping = sums.groupBy(fieldNames(keys));
    // Row 4 is the only "b". It is asked first and must give its 6 although the records of "a",
    // which fail, come before it in the table.
    EXPECT_EQ(sumOf(sums, grouping, *table, 4, keys), (Sum{6.0, {}}));
    EXPECT_EQ(sumOf(sums, grouping, *table, 1, keys), (Sum{std::nullopt, "больше десяти"}));
}

// Random tables of every kind of key field, both code pages on either side, texts as other
// systems write them (zero bytes after them, bytes one code page has no character for, numbers
// with tabs, signs, exponents, a no-break blank or zero bytes), against the rule record by
// record; asked in order, then out of order, filed when first asked for or before.
TEST(GroupedSums, RandomTablesMatchTheRecordByRecordRule)
{
    // The empty ending appears twice to make it twice as likely as each other one. The explicit
    // lengths are needed because QByteArray built from a plain literal stops at the first zero
    // byte. Byte 0x98 is unassigned in Windows-1251 but is a letter in the DOS page.
    const QList<QByteArray> textEnds = {QByteArray(),         QByteArray(),
                                        QByteArray("  "),     QByteArray("\0\0", 2),
                                        QByteArray("\0 ", 2), QByteArray("\x98")};
    // Octal escapes take at most three digits, so "\0002" is a zero byte followed by the digit 2,
    // and "\2402" is byte 0xA0 followed by 2.
    const QList<QByteArray> rawNumbers = {"\t2",
                                          QByteArray("2\0\0", 3),
                                          QByteArray("\0002", 2),
                                          "\2402",
                                          "1e1",
                                          "3e0",
                                          "+1",
                                          "+-2",
                                          "1 2",
                                          "2.",
                                          ".5",
                                          "-",
                                          "+"};
    // Many entries can equal a value of another type: "20.12.2026" the date 20261220, "True" a
    // logical T, "5,0" the number 5. Without such overlaps keys of different types would hardly
    // ever meet.
    const QStringList texts = {"5",   " 5",  "05",  "5.0",  "5,0",        "-0",   "0",
                               "abc", "",    "Вал", "вал",  "Вал ",       " Вал", "Ёрш",
                               "«А»", "?А?", "№2",  "True", "20.12.2026", "2,5"};
    const QStringList numbers = {"5", "-0", "0", "", "2.5", "12", "-3"};
    const QStringList dates = {"20261220", "20261221", ""};
    const QStringList logicals = {"T", "F", "?", "y"};
    // Repeated letters are weights: a key is text three times in seven and a number twice in
    // seven.
    const char types[] = {'C', 'C', 'C', 'N', 'N', 'D', 'L'};
    for (int seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        // The generator starts from the seed alone, so a failure comes back when the test is run
        // again, and the trace above names the seed.
        std::mt19937 random(std::uint32_t(seed) * 7919u + 1u);
        const auto below = [&](int n) {
            // Gives 0 to n - 1; n must be above zero, as the remainder by zero is undefined.
            return int(random() % std::uint32_t(n));
        };
        const auto pick = [&](const QStringList& pool) {
            return pool[below(int(pool.size()))];
        };
        // A field's bytes in a record of a table in page.
        const auto bytesOf = [&](const Table::Field& field, CodePage page) {
            QByteArray bytes;
            switch (field.type) {
            case 'C':
                // About one text in four is taken as raw bytes and does not pass through
                // encodeText, which is how tabs, signs and zero bytes reach a key as they stand.
                bytes = below(4) == 0 ? rawNumbers[below(int(rawNumbers.size()))]
                                      : store::encodeText(pick(texts), page) +
                                            textEnds[below(int(textEnds.size()))];
                break;
            case 'N':
                bytes = pick(numbers).toLatin1();
                break;
            case 'D':
                bytes = pick(dates).toLatin1();
                break;
            default:
                bytes = pick(logicals).toLatin1();
            }
            // Longer values are cut to the field: "20.12.2026" is whole in a summed text of 12 but
            // becomes "20.12.20" in an asker's text of 8. The cut also keeps the count of blanks
            // below from going negative.
            bytes = bytes.left(field.width);
            const QByteArray blanks(field.width - bytes.size(), ' ');
            // Numbers are aligned to the right and everything else to the left. Either way the
            // result is exactly as long as the field, so the fields after it in the raw record
            // stay in place.
            return field.type == 'N' ? blanks + bytes : bytes + blanks;
        };
        const int keyCount = 1 + below(2);
        Table summed{below(2) ? CodePage::Dos866 : CodePage::Windows1251, {}, {}};
        Table asker{below(2) ? CodePage::Dos866 : CodePage::Windows1251, {}, {}};
        const char* keyNames[] = {"K1", "K2"};
        const char* askerNames[] = {"A1", "A2"};
        for (int k = 0; k < keyCount; ++k) {
            const char summedType = types[below(7)];
            const char askerType = types[below(7)];
            // Key texts are 12 wide here and 8 in the asker, so equal texts usually carry
            // different numbers of trailing blanks and their bytes cannot simply be compared.
            summed.fields.push_back({keyNames[k], summedType,
                                     summedType == 'L'   ? 1
                                     : summedType == 'D' ? 8
                                                         : 12,
                                     summedType == 'N' ? 2 : 0});
            asker.fields.push_back(
                {askerNames[k], askerType, askerType == 'L' ? 1 : 8, askerType == 'N' ? 1 : 0});
        }
        summed.fields.push_back({"Q", 'N', 6, 1});
        std::vector<QByteArray> summedRecords, askerRecords;
        // The count may come out as 0, so empty summed tables are tried too; the asker gets at
        // least one record.
        for (int i = below(40); i > 0; --i) {
            // The blank is the flag byte that goes before the fields and marks a record as not
            // deleted.
            QByteArray record(" ");
            for (int k = 0; k < keyCount; ++k)
                record += bytesOf(summed.fields[size_t(k)], summed.page);
            // Amounts are halves from 0 to 4.5, and about one in thirty is left blank.
            const QByteArray q =
                below(30) == 0 ? QByteArray() : QByteArray::number(below(10) / 2.0);
            summedRecords.push_back(record + QByteArray(6 - q.size(), ' ') + q);
        }
        for (int i = 1 + below(20); i > 0; --i) {
            QByteArray record(" ");
            for (int k = 0; k < keyCount; ++k)
                record += bytesOf(asker.fields[size_t(k)], asker.page);
            askerRecords.push_back(record);
        }
        Folder folder;
        const auto summedSet = folder.open(QStringLiteral("SUMMED.DBF"), summed, summedRecords);
        const auto askerSet = folder.open(QStringLiteral("ASKER.DBF"), asker, askerRecords);
        QStringList keys, askerFields;
        QByteArray askerTypes;
        for (int k = 0; k < keyCount; ++k) {
            keys << QString::fromLatin1(keyNames[k]);
            askerFields << QString::fromLatin1(askerNames[k]);
            askerTypes += asker.fields[size_t(k)].type;
        }
        // Sums above 20 raise, so that some groups keep the step's error.
        const auto step = [](double sum, double value) {
            // With amounts of at most 4.5 a group needs five records or more to pass 20 (four give
            // 18, five give 22.5), so failing groups appear beside ordinary ones.
            if (sum + value > 20)
                throw store::ConversionError(QStringLiteral("больше двадцати"));
            return sum + value;
        };
        store::GroupedSums sums(summedSet->resultRows(), QStringLiteral("Q"), step, format);
        const int grouping = sums.groupBy(fieldNames(keys));
        // Half of the seeds, on average, file the records for the asker's types beforehand; the
        // rest leave it to the first sumOf. Both ways must give the same sums.
        if (below(2))
            sums.fileFor(grouping, askerTypes);
        std::vector<int> order(size_t(askerSet->RecordCount()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = int(i) + 1;
        // The second pass asks the same object for the same rows again, shuffled, so a lookup that
        // relies on rows coming one after another is also tried on jumps and on rows already
        // answered.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                std::shuffle(order.begin(), order.end(), random);
            // The first difference ends the whole test, with the later seeds not run.
            for (const int row : order)
                ASSERT_EQ(sumOf(sums, grouping, *askerSet, row, askerFields),
                          byRecords(*summedSet, keys, QStringLiteral("Q"), *askerSet, row,
                                    askerFields, step))
                    << "row " << row << (pass ? " out of order" : " in order");
        }
    }
}

// Enough records to be filed in parts side by side: names and numbers, and numbers alone.
TEST(GroupedSums, SumsFiledInPartsMatchTheRecordByRecordRule)
{
    constexpr int count = 40000;
    // The count has to be large enough for partsFor to split it; with a single part this test
    // would say nothing about joining the parts.
    if (store::partsFor(count) < 2)
        GTEST_SKIP() << "one usable core: the records are filed in one part";
    const QStringList names = {"Вал", "Вал ", "Ось", "Ёрш", "", "вал"};
    // As numbers " 2", "03" and "4.0" are 2, 3 and 4, and "-0" is 0. "x" and "" meet no number in
    // the asker, and the asker's 5 meets no record.
    const QStringList waybills = {"1", " 2", "03", "4.0", "x", "", "-0"};
    for (const bool namesToo : {true, false}) {
        SCOPED_TRACE(namesToo ? "names and waybill numbers" : "waybill numbers alone");
        std::mt19937 random(namesToo ? 11 : 12);
        const auto pick = [&](const QStringList& pool) {
            return pool[int(random() % std::uint32_t(pool.size()))];
        };
        Table summed{
            CodePage::Windows1251, {{"NCHTO", 'C', 10}, {"NAKL", 'C', 6}, {"Q", 'N', 6}}, {}};
        for (int i = 0; i < count; ++i)
            summed.records.push_back({pick(names), pick(waybills), QString::number(random() % 10)});
        // The asker differs from the summed table in code page and in the type of NAKL, so both
        // names and waybill numbers have to be matched by value and not by bytes.
        Table asker{CodePage::Dos866, {{"NCHTO", 'C', 10}, {"NAKL", 'N', 6, 1}}, {}};
        // Six names by seven numbers make 42 askers. The list is kept short because byRecords
        // walks all 40000 records for each one, about 1.7 million comparisons of records in a
        // round.
        for (const QString& name : names)
            for (const char* waybill : {"0", "1", "2", "3", "4", "5", ""})
                asker.records.push_back({name, QString::fromLatin1(waybill)});
        Folder folder;
        const auto summedSet = folder.open(QStringLiteral("SUMMED.DBF"), summed);
        const auto askerSet = folder.open(QStringLiteral("ASKER.DBF"), asker);
        // Both tables use the same names for their key fields, so one list serves as the keys and
        // as the asker's fields.
        const QStringList keys = namesToo ? QStringList{"NCHTO", "NAKL"} : QStringList{"NAKL"};
        store::GroupedSums sums(summedSet->resultRows(), QStringLiteral("Q"), plainStep, format);
        const int grouping = sums.groupBy(fieldNames(keys));
        for (int row = 1; row <= askerSet->RecordCount(); ++row)
            ASSERT_EQ(
                sumOf(sums, grouping, *askerSet, row, keys),
                byRecords(*summedSet, keys, QStringLiteral("Q"), *askerSet, row, keys, plainStep))
                << "row " << row;
    }
}

} // namespace
