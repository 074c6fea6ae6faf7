// The receipt save through the real receipts window: the worksheet is loaded from fixture
// tables, accepted quantities are put into the grid, "Сохранить" is clicked, and Prin.dbf is
// read back with an independent reader (dbfread).
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"
#include "store/tables.h"
#include "tests/receipts/receiptswindows.h"
#include "tests/support/independentreaders.h"
#include "tests/support/recordingfeedback.h"
#include "tests/support/recordingprogress.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QtEndian>

#include <optional>
#include <ostream>
#include <tuple>
#include <vector>

using testsupport::TableBuilder;

namespace {

struct Receipt
{
    double nkl = 0;
    QString nakl;
    QString nchto;
    QString dost; // ISO date
    double kol = 0;
    double nkol = 0;
    QString ci;
    bool operator==(const Receipt&) const = default;
};

void PrintTo(const Receipt& r, std::ostream* out)
{
    *out << "{NKL " << r.nkl << ", NAKL \"" << r.nakl.toStdString() << "\", NCHTO \""
         << r.nchto.toStdString() << "\", DOST " << r.dost.toStdString() << ", KOL " << r.kol
         << ", NKOL " << r.nkol << ", CI \"" << r.ci.toStdString() << "\"}";
}

struct ReceiptFile
{
    QStringList fields; // "NAME T width.decimals"
    std::vector<Receipt> records;
};

// Debian's dbfread lives in the system interpreter, which a python3 earlier on PATH may not see.
QString python()
{
    return testsupport::systemPython();
}

ReceiptFile readWithDbfread(const QString& path)
{
    static const QString script = QStringLiteral(R"(
import dbfread, json, sys
t = dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict')
print(json.dumps({
    'fields': ['%s %s %d.%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields],
    'records': [{k: (v.isoformat() if hasattr(v, 'isoformat') else v) for k, v in r.items()}
                for r in t]}))
)");
    const testsupport::ReaderRun reader =
        testsupport::runReader(python(), {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(reader.ok()) << "dbfread could not read " << path.toStdString() << ": "
                             << reader.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(reader.out).object();
    ReceiptFile file;
    for (const QJsonValue& field : json.value(QStringLiteral("fields")).toArray())
        file.fields.append(field.toString());
    for (const QJsonValue& value : json.value(QStringLiteral("records")).toArray()) {
        const QJsonObject r = value.toObject();
        file.records.push_back(
            {r.value(QStringLiteral("NKL")).toDouble(), r.value(QStringLiteral("NAKL")).toString(),
             r.value(QStringLiteral("NCHTO")).toString(),
             r.value(QStringLiteral("DOST")).toString(), r.value(QStringLiteral("KOL")).toDouble(),
             r.value(QStringLiteral("NKOL")).toDouble(), r.value(QStringLiteral("CI")).toString()});
    }
    return file;
}

// The records a table file holds by its size, and the count its header gives: equal once what was
// written is committed, the header being written last.
struct Counts
{
    qint64 bySize = 0;
    qint64 inHeader = 0;
};
Counts recordCounts(const QString& path)
{
    const QByteArray bytes = testsupport::fileBytes(path);
    const auto header = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 headerLength = qFromLittleEndian<quint16>(header + 8);
    const qint64 recordLength = qFromLittleEndian<quint16>(header + 10);
    return {(bytes.size() - headerLength) / recordLength,
            qint64(qFromLittleEndian<quint32>(header + 4))};
}

// ARA.DBF lines: NAKL, NCHTO, KOL, CI.
TableBuilder waybillTable(const QList<QStringList>& lines)
{
    TableBuilder table = testsupport::waybillTable();
    for (QStringList line : lines) {
        if (line.size() < 5)
            line.append(QStringLiteral("10.00"));
        table.record(line);
    }
    return table;
}

const QString today = QStringLiteral("2026-12-22");

class ReceiptSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TableBuilder(QStringLiteral("KACZCH.DBF"))
            .field(QStringLiteral("NCHTO"), 'C', 50)
            .field(QStringLiteral("OCN"), 'N', 12, 2)
            .field(QStringLiteral("CHTO"), 'C', 18)
            .field(QStringLiteral("VES"), 'N', 10, 3)
            .field(QStringLiteral("EI"), 'C', 2)
            .field(QStringLiteral("CI"), 'C', 2)
            .field(QStringLiteral("KZK"), 'C', 6)
            .record({QStringLiteral("Корпус КП-1"), QStringLiteral("10.00")})
            .write(t.folder());
    }
    void TearDown() override
    {
        windows.reset();
        store::setSaveBatching(savedBatching);
    }

    // Creates the windows and opens the receipts window by "Приход" of the main window.
    void open(const QList<QStringList>& waybills,
              const TableBuilder& receipts = testsupport::receiptTable())
    {
        waybillTable(waybills).write(t.folder());
        receipts.write(t.folder());
        windows = std::make_unique<ReceiptsWindows>(t.session());
        mainWindow().show();
        QTest::mouseClick(mainWindow().BitBtn6, Qt::LeftButton);
        ASSERT_TRUE(receiptsWindow().isVisible());
        t.dialogs().expectNothingShown();
    }

    void chooseStorekeeper(int index) { receiptsWindow().ComboBox1->setCurrentIndex(index); }
    platform::TextGrid& grid() { return *receiptsWindow().StringGrid1; }
    void accept(int row, const QString& quantity) { grid().setCell(4, row, quantity); }

    void setRow(int row, const QStringList& cells) // columns 0..6
    {
        if (grid().rowCount() <= row)
            grid().setRowCount(row + 1);
        for (int column = 0; column < cells.size(); ++column)
            grid().setCell(column, row, cells[column]);
    }

    void save() { QTest::mouseClick(receiptsWindow().BitBtn2, Qt::LeftButton); }
    // The save called directly for storekeeper 1, its outcomes handed to feedback.
    void saveReporting(platform::Feedback& feedback)
    {
        receipts::saveReceipts({*mainWindow().Query1, *mainWindow().Table1,
                                [this](const QString& name, const QString& columns) {
                                    // Only the journal of changes is made on the first save.
                                    EXPECT_EQ(name, store::tables::journalCreateName)
                                        << "the table is there";
                                    mainWindow().CreateTable(name, columns);
                                }},
                               grid(), {true, 1}, t.session(), feedback);
    }
    void expectSaved()
    {
        t.dialogs().expectMessages({QStringLiteral("Данные сохранены на диск.")});
    }

    std::vector<Receipt> stored()
    {
        return readWithDbfread(t.path(QStringLiteral("Prin.dbf"))).records;
    }

    TestSession t;
    std::unique_ptr<ReceiptsWindows> windows;
    const store::SaveBatching savedBatching = store::saveBatching();

    TForm1& mainWindow() const { return windows->mainWindow.window(); }
    TForm5& receiptsWindow() const { return *windows->receipts; }
};

TEST_F(ReceiptSave, NewRecordsTakeTheRowsValuesAndASecondPressStoresNothing)
{
    // A workshop code is stored as the text of its number. A five-digit waybill number does not
    // fit NAKL: cut, it would count against waybill 1234; its row is refused and kept, the
    // other rows are stored, a waybill number exactly as wide as NAKL whole.
    open({{"12345", "Корпус КП-1", "10", "01"}, {"1234", "Крышка К-2", "7", "16"}});
    chooseStorekeeper(2);
    accept(1, QStringLiteral("4"));
    accept(2, QStringLiteral("7"));
    const QString tooLong =
        QStringLiteral("Накладная № 12345 «Корпус КП-1» не сохранена: поле NAKL таблицы "
                       "Prin.dbf вмещает 4 знака, в нём осталось бы 1234");

    save();
    t.dialogs().expectMessages({tooLong, QStringLiteral("Данные сохранены на диск.")});
    const std::vector<Receipt> expected = {
        {3, "1234", "Крышка К-2", today, 7, 7, "16"},
    };
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(grid().columnCount(), 7);
    for (auto [row, outstanding, accepted] : {std::tuple{1, "10", "4"}, std::tuple{2, "0", ""}}) {
        EXPECT_EQ(grid().cell(3, row), QString::fromUtf8(outstanding));
        EXPECT_EQ(grid().cell(4, row), QString::fromUtf8(accepted));
    }
    EXPECT_EQ(readWithDbfread(t.path(QStringLiteral("Prin.dbf"))).fields.at(1),
              QStringLiteral("NAKL C 4.0"));

    save();
    t.dialogs().expectMessages({tooLong});
    EXPECT_EQ(stored(), expected);

    grid().setCell(4, 1, QString());
    save();
    expectSaved();
    EXPECT_EQ(stored(), expected);
}

TEST_F(ReceiptSave, UpdateAddsOnlyToTheRecordOfTheSameWaybillDateAndStorekeeper)
{
    // Of two records with the row's product, waybill, date and storekeeper the last one is
    // updated and keeps its waybill number as written ("07" is waybill 7); the product's receipts
    // of another storekeeper, waybill or date stay as they are and are not counted into it.
    open({{"7", "Корпус КП-1", "200", "01"}},
         testsupport::receiptTable()
             .record({"3", "7", "Корпус КП-1", "20261222", "10", "1", "1"})
             .record({"2", "7", "Корпус КП-1", "20261222", "10", "50", "1"})
             .record({"3", "9", "Корпус КП-1", "20261222", "10", "100", "1"})
             .record({"3", "7", "Корпус КП-1", "20261221", "10", "20", "1"})
             .record({"3", "07", "Корпус КП-1", "20261222", "10", "5", "1"}));
    chooseStorekeeper(2);
    ASSERT_EQ(grid().cell(3, 1), QStringLiteral("124"));
    accept(1, QStringLiteral("4"));

    save();
    expectSaved();
    const std::vector<Receipt> expected = {
        {3, "7", "Корпус КП-1", today, 10, 1, "1"},
        {2, "7", "Корпус КП-1", today, 10, 50, "1"},
        {3, "9", "Корпус КП-1", today, 10, 100, "1"},
        {3, "7", "Корпус КП-1", "2026-12-21", 10, 20, "1"},
        {3, "07", "Корпус КП-1", today, 124, 9, "1"},
    };
    EXPECT_EQ(stored(), expected);
}

// Each receipt record added or updated has its journal record, with what it held before and
// after; the storekeeper is the number saved.
TEST_F(ReceiptSave, EachAddedOrUpdatedReceiptHasItsJournalRecord)
{
    open({{"7", "Корпус КП-1", "200", "01"}, {"8", "Крышка К-2", "10", "16"}},
         testsupport::receiptTable().record({"3", "7", "Корпус КП-1", "20261222", "10", "5", "1"}));
    chooseStorekeeper(2);
    ASSERT_EQ(grid().cell(1, 1), QStringLiteral("Корпус КП-1"));
    accept(1, QStringLiteral("4"));
    accept(2, QStringLiteral("3"));

    save();
    expectSaved();

    QString error;
    const QJsonArray journal =
        testsupport::dbfreadRecords(t.path(store::tables::journalFile), &error);
    ASSERT_EQ(journal.size(), 2) << error.toStdString();
    struct Expected
    {
        const char* operation;
        const char* waybill;
        QString product;
        std::optional<int> before;
        int after;
    };
    const Expected expected[] = {{"изменено", "7", QStringLiteral("Корпус КП-1"), 5, 9},
                                 {"добавлено", "8", QStringLiteral("Крышка К-2"), {}, 3}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject r = journal[i].toObject();
        EXPECT_EQ(r["TABL"].toString(), "Prin.dbf");
        EXPECT_EQ(r["OPER"].toString(), QString::fromUtf8(expected[i].operation));
        EXPECT_EQ(r["NKL"].toString(), "3");
        EXPECT_EQ(r["NAKL"].toString(), expected[i].waybill);
        EXPECT_TRUE(r["NKART"].toString().isEmpty());
        EXPECT_EQ(r["NCHTO"].toString(), expected[i].product);
        EXPECT_EQ(r["DOST"].toString(), today);
        if (expected[i].before)
            EXPECT_EQ(r["KOLDO"].toInt(), *expected[i].before);
        else
            EXPECT_TRUE(r["KOLDO"].isNull());
        EXPECT_EQ(r["KOLPOSLE"].toInt(), expected[i].after);
    }
}

// A journal the engine will not write (its last record cut short) stops the save in the error
// box, naming the journal: Prin.dbf is left byte for byte and the row keeps its quantity.
TEST_F(ReceiptSave, ADamagedJournalRefusesTheSaveAndChangesNothing)
{
    open({{"7", "Корпус КП-1", "200", "01"}, {"8", "Крышка К-2", "10", "16"}});
    chooseStorekeeper(0);
    accept(1, QStringLiteral("4"));
    save();
    expectSaved();
    const QString journal = t.path(store::tables::journalFile);
    ASSERT_TRUE(QFile::resize(journal, QFileInfo(journal).size() - 10));
    const QByteArray receipts = testsupport::fileBytes(t.path(QStringLiteral("Prin.dbf")));
    accept(1, QStringLiteral("5"));
    accept(2, QStringLiteral("3"));

    save();

    const QString error = t.dialogs().takeError();
    EXPECT_TRUE(error.contains(QStringLiteral("Журнал изменений"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("JOURNAL.DBF"))) << error.toStdString();
    t.dialogs().expectNothingShown();
    EXPECT_EQ(testsupport::fileBytes(t.path(QStringLiteral("Prin.dbf"))), receipts);
    EXPECT_EQ(grid().cell(4, 1), QStringLiteral("5"));
    EXPECT_EQ(grid().cell(3, 1), QStringLiteral("196"));
}

// Two waybills hand over one product; the storekeeper accepts from both on one day. The record
// written before from waybill 11 (one of a kind the program once made by merging acceptances of
// several waybills) stays waybill 11's: the row of waybill 10 gets a record of its own, and what
// is outstanding on each waybill counts only its own receipts.
TEST_F(ReceiptSave, AcceptancesFromTwoWaybillsOnOneDayAreRecordsOfTheirOwn)
{
    open({{"10", "Корпус КП-1", "5", "01"}, {"11", "Корпус КП-1", "6", "01"}},
         testsupport::receiptTable().record({"1", "11", "Корпус КП-1", "20261222", "6", "3", "1"}));
    chooseStorekeeper(0);
    ASSERT_EQ(grid().cell(3, 1), QStringLiteral("5"));
    ASSERT_EQ(grid().cell(3, 2), QStringLiteral("3"));
    accept(1, QStringLiteral("2"));
    accept(2, QStringLiteral("1"));

    save();
    expectSaved();
    const std::vector<Receipt> expected = {
        {1, "11", "Корпус КП-1", today, 3, 4, "1"},
        {1, "10", "Корпус КП-1", today, 5, 2, "1"},
    };
    EXPECT_EQ(stored(), expected);

    // Loaded again, neither waybill gets back what was accepted from it.
    chooseStorekeeper(1);
    chooseStorekeeper(0);
    EXPECT_EQ(grid().cell(3, 1), QStringLiteral("3"));
    EXPECT_EQ(grid().cell(3, 2), QStringLiteral("2"));
}

TEST_F(ReceiptSave, ARowThatFailsItsCheckStopsTheSaveBeforeAnythingOfItIsWritten)
{
    struct Case
    {
        int column;
        const char* text;
        const char* fault;
    };
    const Case cases[] = {
        {2, "31.02.2026", "дата «31.02.2026» не является датой"},
        {3, "5,5", "сдаваемое количество «5,5» не является целым числом"},
        {4, "2,5", "принятое количество «2,5» не является целым числом"},
        {6, "ЦХ", "код цеха «ЦХ» не является числом"},
    };
    open({});
    chooseStorekeeper(1);

    std::vector<Receipt> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const QString good = QStringLiteral("Годная ") + QString::number(c.column);
        setRow(1, {"100", good, "22.12.2026", "8", "3", "", "03"});
        setRow(2, {"200", "Брак", "22.12.2026", "8", "3", "", "03"});
        setRow(3, {"300", "После", "22.12.2026", "8", "3", "", "03"});
        grid().setCell(c.column, 2, QString::fromUtf8(c.text));

        save();
        t.dialogs().expectMessages(
            {QStringLiteral("Строка накладной № 200 «Брак»: ") + QString::fromUtf8(c.fault)});
        expected.push_back({2, "100", good, today, 8, 3, "3"});
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(grid().cell(3, 1), QStringLiteral("5"));
        EXPECT_EQ(grid().cell(4, 1), QString());
        EXPECT_EQ(grid().cell(4, 3), QStringLiteral("3"));
    }

    // An engine refusal (an outstanding quantity too wide for KOL) escapes to the error box:
    // the row is not stored and the save is not reported as done.
    setRow(1, {"100", "Годная", "22.12.2026", "8", "3", "", "03"});
    setRow(2, {"200", "Брак", "22.12.2026", "123456789012", "3", "", "03"});
    save();
    EXPECT_FALSE(t.dialogs().takeError().isEmpty());
    t.dialogs().expectMessages({});
    expected.push_back({2, "100", "Годная", today, 8, 3, "3"});
    EXPECT_EQ(stored(), expected);
}

TEST_F(ReceiptSave, TheFirstSaveCreatesTheReceiptTable)
{
    open({{"5", "Корпус КП-1", "10", "01"}});
    chooseStorekeeper(0);
    ASSERT_TRUE(QFile::remove(t.path(QStringLiteral("Prin.dbf"))));

    // Nothing accepted: the table is created all the same, and nothing is written to it.
    save();
    expectSaved();
    const ReceiptFile created = readWithDbfread(t.path(QStringLiteral("Prin.dbf")));
    EXPECT_EQ(created.fields, QStringList({"NKL N 3.0", "NAKL C 4.0", "NCHTO C 50.0", "DOST D 8.0",
                                           "KOL N 11.0", "NKOL N 11.0", "CI C 2.0"}));
    EXPECT_TRUE(created.records.empty());

    accept(1, QStringLiteral("10"));
    save();
    expectSaved();
    const std::vector<Receipt> expected = {{1, "5", "Корпус КП-1", today, 10, 10, "1"}};
    EXPECT_EQ(stored(), expected);
}

TEST_F(ReceiptSave, StorekeeperIsTheChosenEntrysNumberAndZeroForTypedText)
{
    open({{"5", "Корпус КП-1", "10", "01"}});
    const auto type = [this](const QString& text) {
        receiptsWindow().ComboBox1->lineEdit()->selectAll();
        // Key by key with the typed character, as a keyboard layout would give it (the key
        // helpers of QTest know Latin letters only).
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, receiptsWindow().ComboBox1->lineEdit(),
                                Qt::Key_unknown, QString(ch), Qt::NoModifier);
        ASSERT_EQ(receiptsWindow().ComboBox1->currentText(), text);
    };

    type(QStringLiteral("Петров"));
    accept(1, QStringLiteral("2"));
    save();
    expectSaved();

    chooseStorekeeper(2);
    accept(1, QStringLiteral("1"));
    save();
    expectSaved();

    // A name typed over a chosen entry is no entry of the list either.
    chooseStorekeeper(4);
    type(QStringLiteral("Петров"));
    accept(1, QStringLiteral("2"));
    save();
    expectSaved();

    const std::vector<Receipt> expected = {
        {0, "5", "Корпус КП-1", today, 7, 4, "1"},
        {3, "5", "Корпус КП-1", today, 8, 1, "1"},
    };
    EXPECT_EQ(stored(), expected);
}

// The save hands the window one outcome for each row it tries, with the row's number, as it
// goes: a row stored (nothing to say), a row refused and passed over, a row that stops the save;
// "Данные сохранены на диск." without a row at the end, when the save ran through and stored.
TEST_F(ReceiptSave, EachRowTriedIsReportedWithItsNumberAndKind)
{
    open({{"5", "Корпус КП-1", "10", "01"},
          {"12345", "Корпус КП-1", "7", "01"},
          {"6", "Корпус КП-1", "8", "01"},
          {"7", "Корпус КП-1", "9", "01"}});
    ASSERT_EQ(grid().cell(0, 4), QStringLiteral("7"));
    for (const auto& [row, quantity] : {std::pair{1, "4"}, {2, "1"}, {3, "3"}, {4, "x"}})
        accept(row, QString::fromUtf8(quantity));
    using Kind = platform::Outcome::Kind;
    const QString tooLong =
        QStringLiteral("Накладная № 12345 «Корпус КП-1» не сохранена: поле NAKL таблицы "
                       "Prin.dbf вмещает 4 знака, в нём осталось бы 1234");

    RecordingFeedback feedback;
    saveReporting(feedback);
    feedback.expect({{1, Kind::Stored, QString()},
                     {2, Kind::Refused, tooLong},
                     {3, Kind::Stored, QString()},
                     {4, Kind::Stopped,
                      QStringLiteral("Строка накладной № 7 «Корпус КП-1»: принятое количество "
                                     "«x» не является целым числом")}});

    accept(1, QStringLiteral("2"));
    accept(4, QString());
    saveReporting(feedback);
    feedback.expect(
        {{1, Kind::Stored, QString()},
         {2, Kind::Refused, tooLong},
         {platform::Outcome::noRow, Kind::Saved, QStringLiteral("Данные сохранены на диск.")}});
    t.dialogs().expectNothingShown();
}

TEST_F(ReceiptSave, NothingIsWrittenWithoutAStorekeeperOrFromTheAcceptedView)
{
    open({{"5", "Корпус КП-1", "10", "01"}},
         testsupport::receiptTable().record({"2", "5", "Корпус КП-1", "20261222", "10", "4", "1"}));
    const QByteArray before = testsupport::fileBytes(t.path(QStringLiteral("Prin.dbf")));

    accept(1, QStringLiteral("3"));
    save();
    t.dialogs().expectMessages({QStringLiteral("Выбирете сначала кладовщика")});
    EXPECT_EQ(grid().cell(4, 1), QStringLiteral("3"));
    // Handed no storekeeper, the save itself stores nothing and reports nothing.
    RecordingFeedback feedback;
    receipts::saveReceipts({*mainWindow().Query1, *mainWindow().Table1,
                            [](const QString&, const QString&) {
                                ADD_FAILURE() << "no table is created";
                            }},
                           grid(), {}, t.session(), feedback);
    feedback.expect({});
    t.dialogs().expectNothingShown();
    EXPECT_EQ(grid().cell(4, 1), QStringLiteral("3"));

    // Choosing the storekeeper would reload over the quantity: it is dropped.
    t.dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Discard);
    chooseStorekeeper(1);
    t.dialogs().expectQuestions({QStringLiteral("Введённые данные не сохранены. Сохранить?")});
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    ASSERT_EQ(grid().cell(4, 1), QStringLiteral("4"));
    save();
    t.dialogs().expectMessages(
        {QStringLiteral("Сохранение из просмотра принятого невозможно: загрузите приход или "
                        "выполните поиск по накладным")});
    EXPECT_EQ(grid().columnCount(), 8);
    EXPECT_EQ(testsupport::fileBytes(t.path(QStringLiteral("Prin.dbf"))), before);
}

// Rows are stored two at a time here. Each batch is on disk, header and all, and the table's lock
// let go, before its rows are reported, in row order, refusals among them; the next batch is
// written only after that. Another copy of the program takes the lock while the first row is
// reported.
TEST_F(ReceiptSave, EachBatchIsOnDiskBeforeItsRowsAreReportedInRowOrder)
{
    store::setSaveBatching({.rows = 2});
    open({{"5", "Корпус КП-1", "10", "01"},
          {"6", "Крышка К-2", "4", "01"},
          {"12345", "Корпус КП-1", "7", "01"},
          {"7", "Винт В-3", "9", "01"},
          {"8", "Гайка Г-4", "3", "01"}},
         testsupport::receiptTable().record({"1", "6", "Крышка К-2", "20261222", "4", "1", "1"}));
    for (const auto& [row, quantity] : {std::pair{1, "4"}, {2, "2"}, {3, "1"}, {4, "2"}, {5, "4"}})
        accept(row, QString::fromUtf8(quantity));
    t.dialogs().takeProgress(); // the worksheet's load
    const QString path = t.path(QStringLiteral("Prin.dbf"));

    std::vector<qint64> recordsWhenReported;
    QByteArray otherCopy;
    RecordingFeedback feedback;
    feedback.setOnReport([&](const platform::Outcome&) {
        const Counts counts = recordCounts(path);
        EXPECT_EQ(counts.inHeader, counts.bySize);
        recordsWhenReported.push_back(counts.bySize);
        if (!otherCopy.isEmpty())
            return;
        QProcess holder;
        holder.start(QStringLiteral(SKLAD_SAVER), {"hold", t.folder(), "Prin.dbf"});
        ASSERT_TRUE(holder.waitForStarted(30000));
        EXPECT_TRUE(holder.waitForReadyRead(30000));
        otherCopy = holder.readLine().trimmed();
        holder.closeWriteChannel();
        EXPECT_TRUE(holder.waitForFinished(30000));
    });
    saveReporting(feedback);

    using Kind = platform::Outcome::Kind;
    feedback.expect({{1, Kind::Stored, QString()},
                     {2, Kind::Stored, QString()},
                     {3, Kind::Refused,
                      QStringLiteral("Накладная № 12345 «Корпус КП-1» не сохранена: поле NAKL "
                                     "таблицы Prin.dbf вмещает 4 знака, в нём осталось бы 1234")},
                     {4, Kind::Stored, QString()},
                     {5, Kind::Refused,
                      QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва\n"
                                     "Накладная № 8, «Гайка Г-4»: ещё не принято 3")},
                     {platform::Outcome::noRow, Kind::Saved, receipts::savedMessage}});
    EXPECT_EQ(otherCopy, QByteArray("held"));
    EXPECT_EQ(recordsWhenReported, (std::vector<qint64>{2, 2, 3, 3, 3, 3}));
    const std::vector<Receipt> expected = {
        {1, "6", "Крышка К-2", today, 3, 3, "1"},
        {1, "5", "Корпус КП-1", today, 10, 4, "1"},
        {1, "7", "Винт В-3", today, 9, 2, "1"},
    };
    EXPECT_EQ(stored(), expected);
    for (auto [row, outstanding, accepted] :
         {std::tuple{1, "6", ""}, {2, "1", ""}, {3, "7", "1"}, {4, "7", ""}, {5, "3", "4"}}) {
        EXPECT_EQ(grid().cell(3, row), QString::fromUtf8(outstanding)) << row;
        EXPECT_EQ(grid().cell(4, row), QString::fromUtf8(accepted)) << row;
    }
    const std::vector<ProgressRecord> progress = t.dialogs().takeProgress();
    ASSERT_EQ(progress.size(), 1u);
    // The tables are read under the save's progress already.
    EXPECT_EQ(progress[0].what, QStringLiteral("Сохранение прихода: чтение накладных и приёмок"));
    ASSERT_FALSE(progress[0].texts.isEmpty());
    EXPECT_EQ(progress[0].texts.first(), QStringLiteral("Сохранение прихода"));
    EXPECT_EQ(progress[0].total, 5);
    EXPECT_TRUE(progress[0].stoppable);
    EXPECT_EQ(progress[0].lastDone, 5);
    EXPECT_TRUE(progress[0].ended);
}

// Asked to stop, the save stops once the batch it is in is stored, and says how far it got; the
// rows after it keep their quantities. Asked on the last row, it has nothing left to stop.
TEST_F(ReceiptSave, AskedToStopItStopsAfterTheBatchItIsIn)
{
    struct Case
    {
        int batchRows;
        qint64 stopFrom;
        int storedRows;
    };
    // Stopped while the tables are read, before any row: nothing is stored.
    const Case cases[] = {{4000, 0, 0}, {4000, 1, 1}, {2, 3, 3}, {2, 4, 4}};
    using Kind = platform::Outcome::Kind;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "batches of " << c.batchRows << ", stop from " << c.stopFrom);
        store::setSaveBatching({.rows = c.batchRows});
        open({{"5", "Корпус КП-1", "10", "01"},
              {"6", "Крышка К-2", "4", "01"},
              {"7", "Винт В-3", "9", "01"},
              {"8", "Гайка Г-4", "3", "01"}});
        for (int row = 1; row <= 4; ++row)
            accept(row, QStringLiteral("1"));
        t.dialogs().answerStopFrom(c.stopFrom);

        RecordingFeedback feedback;
        saveReporting(feedback);
        std::vector<platform::Outcome> expected;
        for (int row = 1; row <= c.storedRows; ++row)
            expected.push_back({row, Kind::Stored, QString()});
        if (c.storedRows < 4)
            expected.push_back({platform::Outcome::noRow, Kind::Stopped,
                                platform::savingStoppedMessage(c.storedRows, 4)});
        else
            expected.push_back({platform::Outcome::noRow, Kind::Saved, receipts::savedMessage});
        feedback.expect(expected);
        EXPECT_EQ(stored().size(), size_t(c.storedRows));
        for (int row = 1; row <= 4; ++row)
            EXPECT_EQ(grid().cell(4, row), row <= c.storedRows ? QString() : QStringLiteral("1"))
                << row;
        t.dialogs().takeProgress();
        windows.reset();
    }
}

// A waybill lists the product on two lines (6 and 4 handed over together). The rows of one save
// go by what the rows before them stored, in the same batch: the second row's outstanding
// quantity is the one the first left, its acceptance goes into the record the first added, and
// it is counted against what the first accepted.
TEST_F(ReceiptSave, TheRowsOfAProductListedTwiceGoByWhatTheRowsBeforeThemStored)
{
    open({{"5", "Корпус КП-1", "6", "01"}, {"5", "Корпус КП-1", "4", "01"}});
    ASSERT_EQ(grid().cell(3, 1), QStringLiteral("10"));
    ASSERT_EQ(grid().cell(3, 2), QStringLiteral("10"));
    accept(1, QStringLiteral("3"));
    accept(2, QStringLiteral("4"));
    using Kind = platform::Outcome::Kind;

    RecordingFeedback feedback;
    saveReporting(feedback);
    feedback.expect({{1, Kind::Stored, QString()},
                     {2, Kind::Stored, QString()},
                     {platform::Outcome::noRow, Kind::Saved, receipts::savedMessage}});
    EXPECT_EQ(stored(), (std::vector<Receipt>{{1, "5", "Корпус КП-1", today, 7, 7, "1"}}));
    for (const int row : {1, 2}) {
        EXPECT_EQ(grid().cell(3, row), QStringLiteral("3"));
        EXPECT_EQ(grid().cell(4, row), QString());
    }

    accept(1, QStringLiteral("2"));
    accept(2, QStringLiteral("2"));
    saveReporting(feedback);
    feedback.expect({{1, Kind::Stored, QString()},
                     {2, Kind::Refused,
                      QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва\n"
                                     "Накладная № 5, «Корпус КП-1»: ещё не принято 1")},
                     {platform::Outcome::noRow, Kind::Saved, receipts::savedMessage}});
    EXPECT_EQ(stored(), (std::vector<Receipt>{{1, "5", "Корпус КП-1", today, 3, 9, "1"}}));
    for (const auto& [row, accepted] : {std::pair{1, ""}, {2, "2"}}) {
        EXPECT_EQ(grid().cell(3, row), QStringLiteral("1"));
        EXPECT_EQ(grid().cell(4, row), QString::fromUtf8(accepted));
    }
}

// Two copies of the program, live processes, save at once 60 rows each of one waybill line that
// hands over 75, each row accepting 1, for the same storekeeper on the same day, in batches of
// three rows: between their batches each raises the one record the other also raises. Together
// they store exactly the 75 handed over, every row reported stored is in the record, and the
// rest are refused.
TEST(ReceiptSaveOfTwoCopies, NeverAcceptMoreThanWasHandedOver)
{
    TestSession t;
    testsupport::waybillTable()
        .record({"1", "Общее изделие", "75", "01", "12.50"})
        .write(t.folder());
    testsupport::receiptTable().write(t.folder());
    std::vector<std::unique_ptr<QProcess>> copies;
    for (const char* copy : {"0", "1"}) {
        copies.push_back(std::make_unique<QProcess>());
        copies.back()->start(QStringLiteral(SKLAD_SAVER),
                             {"contend", t.folder(), copy, "2", "60", "3"});
        ASSERT_TRUE(copies.back()->waitForStarted(30000));
    }
    int reported = 0;
    for (const auto& copy : copies) {
        ASSERT_TRUE(copy->waitForFinished(120000));
        const QByteArray out = copy->readAllStandardOutput().trimmed();
        ASSERT_TRUE(out.startsWith("stored ")) << out.toStdString();
        reported += out.mid(7).toInt();
    }
    EXPECT_EQ(reported, 75);
    const std::vector<Receipt> records =
        readWithDbfread(t.path(QStringLiteral("Prin.dbf"))).records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].nkol, 75);
}

} // namespace
