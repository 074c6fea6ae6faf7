// The fast paths of the windows against the row-by-row rules, on many small random tables:
// names that begin other names, repeated products, several storekeepers and dates, empty and
// missing tables. Same seeds, same tables, every run.

#include "balance/balancesave.h"
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "receipts/worksheet.h"
#include "store/codepage.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/tables.h"
#include "tests/scale/rowrules.h"
#include "tests/support/tablebuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

using store::Value;

// The seeded tests run this many rounds, each in a new Folder, so no table passes from one round
// to the next. The seed printed by a failed check is enough to rebuild its tables.
constexpr int kSeeds = 120;

// "Вал" begins "Вал 2", which begins "Вал 20"; "Кожу" begins "Кожух"; "ВАЛ" differs from "Вал" in
// case alone. A look-up that took the start of a name for the whole, or folded case, would pick
// another record. With only twelve names, tables of up to 39 records repeat products often.
const QStringList namePool = {
    QStringLiteral("Вал"),      QStringLiteral("Вал 2"),  QStringLiteral("Вал 20"),
    QStringLiteral("ВАЛ"),      QStringLiteral("Вал-1"),  QStringLiteral("Втулка"),
    QStringLiteral("Втулка А"), QStringLiteral("Корпус"), QStringLiteral("Корпус ЛК-2"),
    QStringLiteral("Кожух"),    QStringLiteral("Кожу"),   QStringLiteral("Ось")};
const QStringList datePool = {QStringLiteral("20.12.2026"), QStringLiteral("21.12.2026"),
                              QStringLiteral("22.12.2026")};

// Stands in for the user: it keeps the texts in the order they came and opens no window, so a save
// runs unattended and two runs can be compared by their lists.
class Dialogs : public platform::DialogServices
{
public:
    void message(const QString& text) override { shown.append(text); }
    // The question is kept among the texts and answered yes, so an action that asks first goes on.
    bool confirm(const QString& text) override
    {
        shown.append(text);
        return true;
    }
    // The prefix keeps an error apart from a plain message of the same wording when two lists are
    // compared.
    void error(const QString& text) override { shown.append(QStringLiteral("error: ") + text); }
    void showModal(QWidget*) override {}
    void showModeless(QWidget*) override {}
    QStringList shown;
};

// One program folder with its session and components.
struct Folder
{
    // The order of the members matters: the session is built from folder and dialogs, the queries
    // and the table from the session. Destruction runs the other way, so these are gone before the
    // session, and the temporary directory goes last.
    Folder() { query1.SetRequestLive(true); }
    QTemporaryDir dir;
    // The closing slash is needed because paths are built by plain joining, as in folder +
    // receiptFile.
    QString folder = QDir::fromNativeSeparators(dir.path()) + QLatin1Char('/');
    Dialogs dialogs;
    // The day is fixed, so what depends on the session's date does not change with the day the
    // tests are run.
    platform::Session session{folder, platform::LocaleServices::russian(QDate(2026, 12, 22)),
                              &dialogs};
    store::TQuery query1{session.storeEnvironment()};
    store::TQuery query2{session.storeEnvironment()};
    store::TTable table1{session.storeEnvironment()};
};

struct Random
{
    // Spreads neighbouring seeds apart: seed 0 starts the engine at 1, seed 1 at 7920. The
    // arithmetic is unsigned, so a large seed wraps without harm.
    explicit Random(int seed) : engine(std::uint32_t(seed) * 7919u + 1u) {}
    // Gives 0 to n - 1; n must be above zero, since it divides. The plain remainder is used rather
    // than a standard distribution because the standard fixes the numbers of mt19937 but not those
    // of its distributions.
    int below(int n) { return int(engine() % std::uint32_t(n)); }
    const QString& pick(const QStringList& list) { return list.at(below(int(list.size()))); }
    std::mt19937 engine;
};

// With blanks, about one line in blanks has no quantity or no waybill number.
void writeWaybills(const QString& folder, Random& random, int lines, int blanks = 0)
{
    testsupport::TableBuilder builder = testsupport::waybillTable();
    const QStringList workshops = {QStringLiteral("01"), QStringLiteral("03"), QStringLiteral("1")};
    for (int i = 0; i < lines; ++i) {
        // 0 leaves the line whole, 1 blanks the waybill number, 2 the quantity. When blanks is 0
        // the test stops before drawing, so such a call takes no numbers from the generator for
        // it.
        const int blank = blanks > 0 && random.below(blanks) == 0 ? 1 + random.below(2) : 0;
        // The values stand in braces, which C++ evaluates from left to right, so the draws fall in
        // a fixed order. Moving a value changes the tables that the seeds give.
        builder.record(
            {blank == 1 ? QString() : QString::number(1 + random.below(6)), random.pick(namePool),
             blank == 2 ? QString() : QString::number(random.below(40)), random.pick(workshops),
             QStringLiteral("%1.%2").arg(random.below(90)).arg(random.below(100))});
    }
    builder.write(QDir(folder).path());
}

// A receipt table created as the program creates it, with random records; with blanks, about
// one record in blanks has no accepted quantity, with blankNames one in blankNames no product
// name.
void writeReceipts(Folder& f, Random& random, int count, int blanks = 0, int blankNames = 0)
{
    store::createTable(f.query2, store::tables::receiptCreateName, store::tables::receiptColumns);
    store::DbfTable table(f.folder + store::tables::receiptFile);
    const store::TextFormat format = f.session.locale.textFormat();
    for (int i = 0; i < count; ++i) {
        QByteArray record = table.blankRecord();
        // The values stand in the order of the table's columns, because the loop below encodes
        // them by position. An absent accepted quantity is an empty Value, not a zero, and the two
        // must not be mixed up: the loads are tested on blank quantities.
        const QList<Value> values = {
            Value::number(1 + random.below(3)),
            Value::text(QString::number(1 + random.below(6))),
            Value::text(blankNames > 0 && random.below(blankNames) == 0 ? QString()
                                                                        : random.pick(namePool)),
            Value::text(random.pick(datePool)),
            Value::number(random.below(50)),
            blanks > 0 && random.below(blanks) == 0 ? Value() : Value::number(1 + random.below(9)),
            Value::text(QStringLiteral("1"))};
        for (int field = 0; field < values.size(); ++field)
            table.encodeField(record, field, values[field], format);
        table.appendRecord(record);
    }
}

std::unique_ptr<platform::TextGrid> grid(int fixedRows, int columns)
{
    auto g = std::make_unique<platform::TextGrid>();
    g->setFixedRows(fixedRows);
    g->setColumnCount(columns);
    return g;
}

// Texts left by an earlier view, which the loads must keep or replace alike.
void prefill(platform::TextGrid& g, int rows)
{
    // An eighth column is filled and then cut off again, so a load that widens the grid meets the
    // same past in both grids. Row 0, the heading, is left alone; with rows at 1 no text is
    // written. "x3.2" marks column 3 of row 2.
    g.setColumnCount(8);
    g.setRowCount(rows);
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < 8; ++c)
            g.setCell(c, r, QStringLiteral("x%1.%2").arg(c).arg(r));
    g.setColumnCount(7);
}

void expectSameGrid(const platform::TextGrid& fast, const platform::TextGrid& rule, int seed)
{
    // The sizes are compared first so that the loops read only cells both grids have. A failed
    // ASSERT leaves this helper, not the test that called it, so the later seeds still run.
    ASSERT_EQ(fast.rowCount(), rule.rowCount()) << "seed " << seed;
    ASSERT_EQ(fast.columnCount(), rule.columnCount()) << "seed " << seed;
    for (int r = 0; r < fast.rowCount(); ++r)
        for (int c = 0; c < fast.columnCount(); ++c)
            ASSERT_EQ(fast.cell(c, r), rule.cell(c, r))
                << "seed " << seed << " cell " << c << "," << r;
}

QByteArray bytesOf(const QString& path)
{
    return testsupport::fileBytes(path);
}

// Both folders get the same tables: written once, copied.
void copyFolder(const Folder& from, Folder& to)
{
    for (const QString& file : QDir(from.folder).entryList(QDir::Files)) {
        // QFile::copy does not overwrite and fails when the target exists, so an earlier file of
        // that name has to go first. Files that only the target folder holds are left there.
        QFile::remove(to.folder + file);
        ASSERT_TRUE(QFile::copy(from.folder + file, to.folder + file));
    }
}

TEST(ScaleRules, WorksheetLoadAndWaybillSearchMatchTheRowByRowRule)
{
    for (int seed = 0; seed < kSeeds; ++seed) {
        Random random(seed);
        Folder f;
        // A quarter of the seeds ask for an empty waybill table outright; the others get 0 to 24
        // lines.
        writeWaybills(f.folder, random, random.below(4) == 0 ? 0 : random.below(25));
        // About one seed in six has no receipt table at all, which is a different case from a
        // table with no records; the line below covers the latter.
        if (random.below(6) != 0)
            writeReceipts(f, random, random.below(5) == 0 ? 0 : random.below(40));
        auto fast = grid(1, 7), rule = grid(1, 7);
        const int rows = 1 + random.below(5);
        prefill(*fast, rows);
        prefill(*rule, rows);
        // Both versions read the same folder through the same two queries, the fast one first. The
        // rule therefore starts with the queries as the fast path left them, and only the grids
        // are separate.
        receipts::loadWorksheet(f.query1, f.query2, *fast, f.session);
        rowrules::loadWorksheet(f.query1, f.query2, *rule, f.session);
        expectSameGrid(*fast, *rule, seed);

        // The workshops differ from the stored "01", "03" and "1" just by a leading zero or a
        // trailing blank, to show whether both sides compare them alike. The range may also be
        // reversed: its start is drawn from 0 to 3 and its end from 2 to 6, so 3 to 2 can occur.
        const QStringList workshops = {QStringLiteral("01"), QStringLiteral("1"),
                                       QStringLiteral("03 ")};
        const receipts::WaybillRange range{random.pick(workshops), QString::number(random.below(4)),
                                           QString::number(2 + random.below(5))};
        receipts::searchWaybills(f.query1, f.query2, *fast, range, f.session);
        rowrules::searchWaybills(f.query1, f.query2, *rule, range, f.session);
        expectSameGrid(*fast, *rule, seed);
    }
}

TEST(ScaleRules, AcceptedViewMatchesTheRowByRowRule)
{
    for (int seed = 0; seed < kSeeds; ++seed) {
        Random random(seed + 1000);
        Folder f;
        writeWaybills(f.folder, random, random.below(4) == 0 ? 0 : random.below(25));
        if (random.below(6) != 0)
            writeReceipts(f, random, random.below(5) == 0 ? 0 : random.below(40), 0, 10);
        auto fast = grid(1, 7), rule = grid(1, 7);
        // The earlier view has from 1 to 30 rows, heading included, so the new one may have to
        // shrink the grid as well as extend it.
        const int rows = 1 + random.below(30);
        prefill(*fast, rows);
        prefill(*rule, rows);
        receipts::showAcceptedView(f.query1, f.query2, f.table1, *fast, f.session);
        rowrules::showAcceptedView(f.query1, f.query2, f.table1, *rule, f.session);
        expectSameGrid(*fast, *rule, seed);
    }
}

// One field's bytes in a record written by hand: C fields left-aligned, N fields right-aligned,
// blanks around them.
struct RawField
{
    QByteArray bytes;
    int width;
    bool rightAligned = false;
};

QByteArray rawRecord(const QList<RawField>& fields)
{
    // The first byte of a DBF record is its deletion mark, and a blank there means the record is
    // live. Without it the fields would all be read one byte off.
    QByteArray record(" ");
    for (const RawField& field : fields) {
        // Bytes beyond the width are cut, which keeps the count of blanks from going below zero
        // and the record at its exact length. With width 6, "2.5" becomes three blanks and "2.5"
        // when right-aligned, or "2.5" and three blanks when left-aligned.
        const QByteArray bytes = field.bytes.left(field.width);
        const QByteArray blanks(field.width - bytes.size(), ' ');
        record += field.rightAligned ? blanks + bytes : bytes + blanks;
    }
    return record;
}

// Tables from other systems: names with trailing blanks and zero bytes, characters one code page
// lacks, waybill numbers of the receipts that are blank, padded, signed, fractional (with the
// point and with the decimal comma), in exponent form, with zero bytes, tabs or a no-break
// blank, or no number at all; waybill lines with blank, negative and fractional numbers, or with
// the number kept as text or the name as a number; the two tables in the same or in different code
// pages. The worksheet and the waybill search still match the record-by-record reading, and
// stop alike where a line's cell has no text.
TEST(ScaleRules, LoadsOverTextsOfOtherSystemsMatchTheRowByRowRule)
{
    // Code page 866 has no « and », so "Вал «А»" cannot be held there as written; "Вал ?А?" is the
    // name it would be confused with if question marks took their place. "12" and " 12" can meet
    // the lines whose name is a number.
    const QStringList names = {QStringLiteral("Вал"),     QStringLiteral("вал"),
                               QStringLiteral("Вал «А»"), QStringLiteral("Вал ?А?"),
                               QStringLiteral("Ось №2"),  QStringLiteral("Ось"),
                               QStringLiteral("Ёрш"),     QStringLiteral(""),
                               QStringLiteral("12"),      QStringLiteral(" 12")};
    // The empty ending is listed twice, so a third of the names stay as they are. Endings with
    // zero bytes need their length given, because a C string would stop at the first zero.
    const QList<QByteArray> nameEnds = {QByteArray(),         QByteArray(),
                                        QByteArray("  "),     QByteArray("\0\0", 2),
                                        QByteArray("\0 ", 2), QByteArray("\x98")};
    // Several entries spell one number in different ways: "1", " 1", "01" and "+1", or "2.5",
    // "2,5" and "2,50". An octal escape takes at most three digits, so "\2402" is the byte 240
    // octal followed by the digit 2, and "\0002" is a zero byte followed by 2. No entry is wider
    // than the field's 6 bytes, so none is cut.
    const QList<QByteArray> receiptNumbers = {"-",
                                              "+",
                                              "1",
                                              " 1",
                                              "1  ",
                                              "01",
                                              "+1",
                                              "-3",
                                              "2.5",
                                              "2,5",
                                              "2,50",
                                              "3e0",
                                              "x",
                                              "1x",
                                              "",
                                              "   ",
                                              "-0",
                                              "0",
                                              "\t2",
                                              "+-2",
                                              "1 2",
                                              "2.",
                                              ".5",
                                              "0.5",
                                              "12",
                                              "1e1",
                                              "\2402",
                                              QByteArray("2\0\0", 3),
                                              QByteArray("\0002", 2)};
    // These are the numbers that spellings above can match: "10" for "1e1", "0.5" for ".5", "-3"
    // for itself. The empty one leaves a line without a waybill number, which brings the loads to
    // the error case.
    const QList<QByteArray> lineNumbers = {"1", "2", "3", "-3", "2.5", "0", "", "12", "10", "0.5"};
    for (int seed = 0; seed < kSeeds; ++seed) {
        Random random(seed + 4000);
        Folder f;
        const auto pageOf = [&] {
            return random.below(2) == 0 ? store::CodePage::Windows1251 : store::CodePage::Dos866;
        };
        const store::CodePage receiptPage = pageOf();
        // One time in three the page is copied, otherwise it is drawn anew and agrees half the
        // time. The two tables thus share a page in about two thirds of the seeds and differ in
        // the rest.
        const store::CodePage linePage = random.below(3) == 0 ? receiptPage : pageOf();
        // The ending is added after the encoding, as bare bytes, so that it reaches the table
        // unchanged whatever the code page.
        const auto name = [&](store::CodePage page) {
            return store::encodeText(random.pick(names), page) +
                   nameEnds.at(random.below(int(nameEnds.size())));
        };
        const auto pick = [&](const QList<QByteArray>& pool) {
            return pool.at(random.below(int(pool.size())));
        };

        testsupport::TableBuilder lines(store::tables::waybillFile);
        lines.codePage(linePage);
        // Now and then the waybill number is kept as text, or the name as a number.
        const bool numberAsText = random.below(6) == 0;
        const bool nameAsNumber = random.below(8) == 0;
        // A text column has no decimals; a numeric one has 0 or 1 by chance. The type chosen here
        // must agree with the alignment and the pool used for the same field in the records below.
        lines.field("NAKL", numberAsText ? 'C' : 'N', 6, numberAsText ? 0 : random.below(2));
        lines.field("NCHTO", nameAsNumber ? 'N' : 'C', 20);
        lines.field("KOL", 'N', 10).field("CI", 'C', 2).field("OCN", 'N', 14, 2);
        const int lineCount = 1 + random.below(25);
        for (int i = 0; i < lineCount; ++i)
            lines.rawRecord(rawRecord(
                {{numberAsText ? pick(receiptNumbers) : pick(lineNumbers), 6, !numberAsText},
                 {nameAsNumber ? pick(lineNumbers) : name(linePage), 20, nameAsNumber},
                 {QByteArray::number(random.below(40)), 10, true},
                 {"01", 2},
                 {"1.50", 14, true}}));
        lines.write(QDir(f.folder).path());

        testsupport::TableBuilder receipts(store::tables::receiptFile);
        receipts.codePage(receiptPage);
        receipts.field("NKL", 'N', 2).field("NAKL", 'C', 6).field("NCHTO", 'C', 20);
        receipts.field("DOST", 'D', 8).field("KOL", 'N', 10).field("NKOL", 'N', 10, 1);
        receipts.field("CI", 'C', 2);
        // The accepted quantities run from 0.0 to 9.0 in halves: a draw of 5 gives "2.5". Halves
        // are exact in binary, so adding them in another order cannot change a sum.
        const int receiptCount = random.below(60);
        for (int i = 0; i < receiptCount; ++i)
            receipts.rawRecord(
                rawRecord({{"1", 2, true},
                           {pick(receiptNumbers), 6},
                           {name(receiptPage), 20},
                           {"20261220", 8},
                           {"50", 10, true},
                           {QByteArray::number(random.below(19) / 2.0, 'f', 1), 10, true},
                           {"01", 2}}));
        receipts.write(QDir(f.folder).path());

        // A blank waybill number of a line has no text for its cell: both stop there alike.
        auto fast = grid(1, 7), rule = grid(1, 7);
        // Runs the fast load, then the rule, and compares their error messages, an empty text
        // standing for no error. The grids are compared even if the messages differ, because a
        // stopped load has to leave the same cells too. Only store::Error is caught; another
        // exception fails the test.
        const auto same = [&](auto fastLoad, auto ruleLoad) {
            const auto errorOf = [](auto load) {
                try {
                    load();
                } catch (const store::Error& e) {
                    return e.message();
                }
                return QString();
            };
            EXPECT_EQ(errorOf(fastLoad), errorOf(ruleLoad)) << "seed " << seed;
            expectSameGrid(*fast, *rule, seed);
        };
        same([&] { receipts::loadWorksheet(f.query1, f.query2, *fast, f.session); },
             [&] { rowrules::loadWorksheet(f.query1, f.query2, *rule, f.session); });
        // The range from -5 to 20 takes in every number of lineNumbers, which run from -3 to 12,
        // so those lines are not passed over for lying outside it.
        const receipts::WaybillRange range{QStringLiteral("01"), QStringLiteral("-5"),
                                           QStringLiteral("20")};
        same([&] { receipts::searchWaybills(f.query1, f.query2, *fast, range, f.session); },
             [&] { rowrules::searchWaybills(f.query1, f.query2, *rule, range, f.session); });
    }
}

// Blank quantities and waybill numbers stop the loads midway: the grid keeps the same rows and
// texts, the cells written in the row that stopped included, and the message is the same.
TEST(ScaleRules, LoadsStoppedByAnErrorLeaveWhatTheRowByRowRuleLeaves)
{
    // Counts the loads that ended in an error. There are two for each seed, the worksheet and the
    // accepted view, so 240 in all, and more than 60 of them must stop for the test to pass.
    int stopped = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
        Random random(seed + 2000);
        Folder f;
        // At least one line is written, and about one in eight has a blank; the receipts on the
        // next line get blank accepted quantities and names as well.
        writeWaybills(f.folder, random, 1 + random.below(25), 8);
        writeReceipts(f, random, random.below(40), 12, 10);
        const auto errorOf = [](auto load) {
            try {
                load();
            } catch (const store::Error& e) {
                return e.message();
            }
            return QString();
        };
        const int rows = 1 + random.below(30);
        for (const bool acceptedView : {false, true}) {
            // Each view gets new grids with the same earlier texts, so cells left by a stopped
            // worksheet load cannot pass for those of the accepted view.
            auto fast = grid(1, 7), rule = grid(1, 7);
            prefill(*fast, rows);
            prefill(*rule, rows);
            const QString fastError = errorOf([&] {
                if (acceptedView)
                    receipts::showAcceptedView(f.query1, f.query2, f.table1, *fast, f.session);
                else
                    receipts::loadWorksheet(f.query1, f.query2, *fast, f.session);
            });
            const QString ruleError = errorOf([&] {
                if (acceptedView)
                    rowrules::showAcceptedView(f.query1, f.query2, f.table1, *rule, f.session);
                else
                    rowrules::loadWorksheet(f.query1, f.query2, *rule, f.session);
            });
            EXPECT_EQ(fastError, ruleError) << "seed " << seed;
            // The fast path's error is enough to count by, as the check above has already compared
            // it with the rule's.
            stopped += fastError.isEmpty() ? 0 : 1;
            expectSameGrid(*fast, *rule, seed);
        }
    }
    EXPECT_GT(stopped, kSeeds / 2); // the case at hand is met, not only clean loads
}

// A worksheet of random rows, some accepted, as the storekeeper leaves it.
void fillWorksheet(platform::TextGrid& g, Random& random, int rows)
{
    // One row more than asked for, since row 0 is the heading and the data start at row 1. With no
    // rows only the heading remains.
    g.setRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        g.setCell(0, r, QString::number(1 + random.below(6)));
        g.setCell(1, r, random.pick(namePool));
        g.setCell(2, r, random.pick(datePool));
        g.setCell(3, r, QString::number(random.below(60)));
        // About a third of the rows have no accepted quantity. The others get 0 to 8, so a zero
        // that was typed occurs beside an empty cell.
        g.setCell(4, r, random.below(3) == 0 ? QString() : QString::number(random.below(9)));
        g.setCell(6, r, QStringLiteral("01"));
    }
}

TEST(ScaleRules, ReceiptSaveWritesTheFileTheRowByRowRuleWrites)
{
    for (int seed = 0; seed < kSeeds; ++seed) {
        Random random(seed + 2000);
        // A save changes its table, so unlike the loads each version needs a folder of its own,
        // copied before either has run.
        Folder a, b;
        writeReceipts(a, random, random.below(5) == 0 ? 0 : random.below(40));
        copyFolder(a, b);
        auto fast = grid(1, 7), rule = grid(1, 7);
        const int rows = random.below(12);
        // Two generators with one seed give both grids the same cells. A single generator passed
        // to both calls would go on drawing and fill the second grid differently.
        Random cells(seed);
        fillWorksheet(*fast, cells, rows);
        Random sameCells(seed);
        fillWorksheet(*rule, sameCells, rows);
        const int storekeeper = 1 + random.below(3);
        // The fast save reports through a's dialogs, while the rule works in b's session, which
        // was built on b's dialogs. The two lists can then be compared, order included.
        platform::MessageFeedback shown(a.dialogs);
        receipts::saveReceipts({a.query1, a.table1,
                                [&](const QString& n, const QString& c) {
                                    store::createTable(a.query2, n, c);
                                }},
                               *fast, {true, storekeeper}, a.session, shown);
        rowrules::saveReceipts(b.query1, b.table1, *rule, storekeeper, b.session);
        expectSameGrid(*fast, *rule, seed);
        EXPECT_EQ(a.dialogs.shown, b.dialogs.shown) << "seed " << seed;
        // Whole files are compared, not the values read back, so a different record order, padding
        // or header counts as a failure even where the records would read the same.
        EXPECT_EQ(bytesOf(a.folder + store::tables::receiptFile),
                  bytesOf(b.folder + store::tables::receiptFile))
            << "seed " << seed;
    }
}

TEST(ScaleRules, BalanceSaveWritesTheFileTheRowByRowRuleWrites)
{
    for (int seed = 0; seed < kSeeds; ++seed) {
        Random random(seed + 3000);
        Folder a, b;
        // The catalogue holds every name of the pool, some twice (the first one counts).
        testsupport::TableBuilder catalogue = testsupport::catalogueTable();
        QStringList names = namePool;
        // Adds up to three names again. The position is drawn from those already taken, so a
        // repeat can land before the original and become the first one found, with a price and
        // stock of its own.
        for (int k = random.below(4); k > 0; --k)
            names.insert(random.below(int(names.size())), random.pick(namePool));
        for (const QString& name : names)
            catalogue.record({name, QString::number(random.below(1000)),
                              QString::number(random.below(500)), QStringLiteral("1.5"),
                              QStringLiteral("01"), QStringLiteral("10"),
                              QString::number(100000 + random.below(9))});
        catalogue.write(a.dir.path());
        store::createTable(a.query2, store::tables::balanceCreateName,
                           store::tables::balanceColumns);
        {
            // Stored balances, some names twice (the first in table order is the one found).
            store::DbfTable balances(a.folder + store::tables::balanceFile);
            const store::TextFormat format = a.session.locale.textFormat();
            for (int k = random.below(5) == 0 ? 0 : random.below(10); k > 0; --k) {
                QByteArray record = balances.blankRecord();
                // The fields are set by their position, counted from 0; those not set stay as
                // blankRecord left them. The stored balances share this one date, which the save
                // below also uses in half of the seeds.
                balances.encodeField(record, 1, Value::text(QStringLiteral("01.12.26")), format);
                balances.encodeField(record, 3, Value::text(random.pick(namePool)), format);
                balances.encodeField(record, 6, Value::text(QString::number(1 + random.below(3))),
                                     format);
                balances.encodeField(record, 10, Value::number(random.below(4)), format);
                balances.appendRecord(record);
            }
        }
        copyFolder(a, b);
        // These grids have no heading row, so row 0 already holds data and the loops below start
        // from it.
        auto fast = grid(0, 6), rule = grid(0, 6);
        const int rows = 1 + random.below(14);
        fast->setRowCount(rows);
        rule->setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            // The texts are drawn once and put into both grids. Card, quantity and storekeeper are
            // each blank one time in five, so about half of the rows (0.8 × 0.8 × 0.8 = 0.51) are
            // complete and the save meets both kinds.
            const QString texts[] = {
                random.below(5) == 0 ? QString() : QStringLiteral("0012"),
                random.pick(namePool),
                QString(),
                QString(),
                random.below(5) == 0 ? QString() : QString::number(random.below(4)),
                random.below(5) == 0 ? QString() : QString::number(1 + random.below(3))};
            for (int c = 0; c < 6; ++c) {
                fast->setCell(c, r, texts[c]);
                rule->setCell(c, r, texts[c]);
            }
        }
        // Either the date the stored balances carry or one that none of them has, so a save can
        // meet records of its own date or only those of another.
        const QString date =
            random.below(2) ? QStringLiteral("01.12.26") : QStringLiteral("22.12.26");
        platform::MessageFeedback shown(a.dialogs);
        balance::saveBalances({a.query1, a.table1,
                               [&](const QString& n, const QString& c) {
                                   store::createTable(a.query2, n, c);
                               }},
                              *fast, date, store::tables::catalogTableRef(a.folder), a.session,
                              shown);
        rowrules::saveBalances(b.query1, b.table1, *rule, date,
                               store::tables::catalogTableRef(b.folder), b.session);
        EXPECT_EQ(a.dialogs.shown, b.dialogs.shown) << "seed " << seed;
        EXPECT_EQ(bytesOf(a.folder + store::tables::balanceFile),
                  bytesOf(b.folder + store::tables::balanceFile))
            << "seed " << seed;
        // Query1 is left on the last row's own look-up.
        EXPECT_EQ(a.query1.Active(), b.query1.Active()) << "seed " << seed;
        if (a.query1.Active() && b.query1.Active()) {
            // The counts are compared only when both queries are open; a difference in that has
            // been reported just above.
            EXPECT_EQ(a.query1.RecordCount(), b.query1.RecordCount()) << "seed " << seed;
        }
    }
}

// Locate through the index of the open set against a plain scan, while records are edited,
// added and deleted through the same set.
TEST(ScaleRules, RepeatedLocateFindsWhatAScanFinds)
{
    for (int seed = 0; seed < kSeeds; ++seed) {
        Random random(seed + 4000);
        Folder f;
        writeReceipts(f, random, random.below(30));
        f.table1.SetTableName(f.folder + store::tables::receiptFile);
        f.table1.Open();
        for (int step = 0; step < 40; ++step) {
            // One step in ten each goes to editing, adding and deleting, the rest to searching. On
            // an empty table the draws for editing and deleting also end in a search, so there is
            // never a record number to pick from nothing.
            const int op = random.below(10);
            if (op == 0 && f.table1.RecordCount() > 0) {
                f.table1.SetRecNo(1 + random.below(f.table1.RecordCount()));
                f.table1.Edit();
                f.table1.SetFieldText(QStringLiteral("NCHTO"), random.pick(namePool));
                f.table1.Post();
            } else if (op == 1) {
                f.table1.Insert();
                f.table1.SetFieldText(QStringLiteral("NCHTO"), random.pick(namePool));
                f.table1.Post();
            } else if (op == 2 && f.table1.RecordCount() > 0) {
                f.table1.SetRecNo(1 + random.below(f.table1.RecordCount()));
                f.table1.Delete();
            } else {
                QString key = random.pick(namePool);
                // A shortened key may end in a blank or be empty. "Вал 2" less one character is
                // "Вал ": as the start of a name it fits "Вал 2" and "Вал 20" but not "Вал"; as a
                // whole field it loses the blank and fits "Вал". An empty key begins every name
                // and equals none.
                if (random.below(3) == 0)
                    key.chop(1 + random.below(int(key.size())));
                const bool partial = random.below(2) == 0;
                // A whole-field search does not count the key's trailing blanks either.
                QString whole = key;
                while (!partial && whole.endsWith(QLatin1Char(' ')))
                    whole.chop(1);
                // Records are numbered from 1, so 0 can stand for nothing found, and the scan
                // stops at the first match.
                int expected = 0;
                for (int recNo = 1; recNo <= f.table1.RecordCount() && expected == 0; ++recNo) {
                    QString t = f.table1.valueAt(recNo, QStringLiteral("NCHTO")).textValue();
                    while (t.endsWith(QLatin1Char(' ')))
                        t.chop(1);
                    if (partial ? t.startsWith(key) : t == whole)
                        expected = recNo;
                }
                // A search that fails must leave the set on the record where it stood, so the
                // position is noted before the call.
                const int before = f.table1.RecNo();
                const bool found = f.table1.Locate(QStringLiteral("NCHTO"), key, partial);
                ASSERT_EQ(found, expected != 0) << "seed " << seed << " step " << step;
                ASSERT_EQ(f.table1.RecNo(), found ? expected : before)
                    << "seed " << seed << " step " << step;
            }
        }
    }
}

// Numbers turn into the text printf's "%.15g" gives, with the decimal separator.
TEST(ScaleRules, NumberTextIsPrintfGeneralForm)
{
    std::mt19937_64 engine(20261222);
    store::TextFormat format;
    // The four kinds of number take turns, 100000 of each.
    for (int i = 0; i < 400000; ++i) {
        double v = 0;
        switch (i % 4) {
        case 0: {
            // Random bits can form any double, the very small and very large included. They are
            // copied with memcpy because reading an integer through a double pointer is undefined
            // in C++.
            const std::uint64_t bits = engine();
            std::memcpy(&v, &bits, sizeof v);
            break;
        }
        case 1:
            // Amounts with two decimals, from -1000000.00 to 999999.99.
            v = double(std::int64_t(engine() % 200000000) - 100000000) / 100.0;
            break;
        case 2:
            v = std::ldexp(double(engine() % 1000000), int(engine() % 240) - 120);
            break;
        default:
            // Up to 15 digits scaled by 10^-22 to 10^21, which falls on both sides of the points
            // where %.15g changes to exponent form: below 10^-4, and from 10^15 up.
            v = double(engine() % 1000000000000000ULL) * std::pow(10.0, int(engine() % 44) - 22);
        }
        // Random bits may also give an infinity or no number, and a product may be zero; none of
        // these is compared here. The test for zero takes in negative zero.
        if (!std::isfinite(v) || v == 0)
            continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v);
        const QString expected =
            QString::fromLatin1(buf).replace(QLatin1Char('.'), QLatin1Char(','));
        ASSERT_EQ(store::toText(Value::number(v), format), expected) << buf;
    }
}

} // namespace
