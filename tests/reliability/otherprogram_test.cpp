// Another program on the shared folder (dBASE's PACK or SORT, python3-dbf, a backup copied over a
// table) rewrites a table while a save waits on a message box, while the card index asks whether
// to delete a card, or, taking no lock, in the middle of a save's row: the records move to other
// numbers or vanish. Each write goes to the record it was meant for, or nothing is written and the
// storekeeper is told. The other program runs as a process of its own from inside the box's loop
// or the save's disk step; the tables are read back with dbfread.
#include "app/startup.h"
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "receipts/tform5.h"
#include "report/datagrid.h"
#include "report/tform3.h"
#include "shell/tform1.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/lockedfile.h"
#include "store/tables.h"
#include "tests/support/independentreaders.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <array>
#include <gtest/gtest.h>

namespace {

using Answer = RecordingDialogs::Answer;

// What the other program does to the table file, in place.
struct Rewrite
{
    const char* what;
    const char* script; // python, the table's path as its argument
};

// The records in the opposite order, written over the old ones (a sort, or a backup of another
// order copied over the file).
const Rewrite sortedBackwards = {"sorted", R"(
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    head = f.read(32)
    count, header, length = struct.unpack('<IHH', head[4:12])
    f.seek(header)
    records = [f.read(length) for _ in range(count)]
    f.seek(header)
    f.write(b''.join(reversed(records)))
)"};

// python3-dbf's pack: the deleted records are dropped, the file is shorter.
const Rewrite packed = {"packed", R"(
import dbf, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_WRITE)
t.pack()
t.close()
)"};

// When the other program rewrites the table: while the save's first box is open (the save holds
// no lock then), or, taking no lock, at the save's first disk step after that box is answered.
enum class RewriteAt
{
    FirstBox,
    DiskStepAfterTheFirstBox
};

struct RewriteCase
{
    const Rewrite& rewrite;
    RewriteAt at;
};

const RewriteCase rewriteCases[] = {{sortedBackwards, RewriteAt::FirstBox},
                                    {packed, RewriteAt::FirstBox},
                                    {sortedBackwards, RewriteAt::DiskStepAfterTheFirstBox},
                                    {packed, RewriteAt::DiskStepAfterTheFirstBox}};

void runOtherProgram(const Rewrite& rewrite, const QString& path)
{
    const testsupport::ReaderRun other =
        testsupport::runReader(testsupport::systemPython(),
                               {QStringLiteral("-c"), QString::fromUtf8(rewrite.script), path});
    ASSERT_TRUE(other.ok()) << rewrite.what << ": " << other.err.toStdString();
}

// The live records of a table as dbfread reads them: the fields asked, joined by '|'.
QStringList readBack(const QString& path, const QStringList& fields)
{
    static const QString script = QStringLiteral(R"(
import dbfread, json, sys
print(json.dumps(['|'.join(str(r[f]).strip() for f in sys.argv[2:])
                  for r in dbfread.DBF(sys.argv[1], encoding='cp1251',
                                       char_decode_errors='strict')]))
)");
    const testsupport::ReaderRun reader = testsupport::runReader(
        testsupport::systemPython(), QStringList{QStringLiteral("-c"), script, path} + fields);
    EXPECT_TRUE(reader.ok()) << "dbfread: " << reader.err.toStdString();
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(reader.out).array())
        out << v.toString();
    out.sort();
    return out;
}

// Answers a real box as the storekeeper would: the key, or a click on the button named.
void answerBox(QWidget* box, Answer how, const QString& caption)
{
    QWindow* window = box->windowHandle();
    if (how != Answer::Click) {
        QTest::keyClick(window, how == Answer::Enter ? Qt::Key_Return : Qt::Key_Escape);
        return;
    }
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (button->text() == caption) {
            QTest::mouseClick(window, Qt::LeftButton, {},
                              button->mapTo(box, button->rect().center()));
            return;
        }
    }
    ADD_FAILURE() << "no button " << caption.toStdString();
}

class AnotherProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::TableBuilder catalogue(store::tables::catalogFile);
        catalogue.field("NCHTO", 'C', 50).field("OCN", 'N', 12, 2).field("CHTO", 'C', 18);
        catalogue.field("VES", 'N', 10, 3).field("EI", 'C', 2).field("CI", 'C', 2);
        catalogue.field("KZK", 'C', 6);
        for (const char* name : {"Изделие 1", "Изделие 2", "Изделие 3", "Изделие 4"})
            catalogue.record({name, "12.50", "8000001", "1.250", "01", "03", "123456"});
        catalogue.write(test.folder());
    }
    void TearDown() override
    {
        store::fileio::setDiskStepRecorder({});
        destroyWindows();
        store::setSaveBatching(savedBatching);
    }

    void openWindows()
    {
        createWindows(test.session());
        Form1->show();
    }

    // The first box shown waits, open, until the other program has rewritten the table.
    void rewriteWhileTheFirstBoxIsOpen(const Rewrite& rewrite, const QString& table)
    {
        test.dialogs().useRealBoxes(Answer::Click);
        test.dialogs().setBoxAnswerer(
            [this, rewrite, table, done = false](QWidget* box, Answer how,
                                                 const QString& caption) mutable {
                if (!done) {
                    done = true;
                    runOtherProgram(rewrite, test.path(table));
                    rewritten = testsupport::fileBytes(test.path(table));
                }
                answerBox(box, how, caption);
            });
    }

    void rewriteAsTheCaseSays(const RewriteCase& c, const QString& table)
    {
        if (c.at == RewriteAt::FirstBox)
            rewriteWhileTheFirstBoxIsOpen(c.rewrite, table);
        else
            rewriteAtTheSavesFirstDiskStepAfterTheFirstBox(c.rewrite, table);
    }

    // Once the first box has been answered, the save's next disk step (the journal record of
    // the next row, written after that row's record was read again and before its post) waits
    // until the other program, which takes no lock, has rewritten the table.
    void rewriteAtTheSavesFirstDiskStepAfterTheFirstBox(const Rewrite& rewrite,
                                                        const QString& table)
    {
        test.dialogs().useRealBoxes(Answer::Click);
        test.dialogs().setBoxAnswerer([this](QWidget* box, Answer how, const QString& caption) {
            answerBox(box, how, caption);
            boxAnswered = true;
        });
        boxAnswered = rewrittenInTheSave = false;
        store::fileio::setDiskStepRecorder([this, rewrite, table](const store::fileio::DiskStep&) {
            if (!boxAnswered || rewrittenInTheSave)
                return;
            rewrittenInTheSave = true;
            runOtherProgram(rewrite, test.path(table));
        });
    }

    TestSession test;
    QByteArray rewritten; // the table as the other program left it
    bool boxAnswered = false;
    bool rewrittenInTheSave = false;
    const store::SaveBatching savedBatching = store::saveBatching();
};

// The balance table of storekeeper 1: a deleted record first, then a record for each card,
// name and quantity given.
testsupport::TableBuilder balances(std::initializer_list<std::array<const char*, 3>> cards)
{
    testsupport::TableBuilder table = testsupport::balanceTable();
    table.deletedRecord({"0009", "20261201", "8000001", "Изделие старое", "12.50", "1.250", "1",
                         "72", "01", "3", "1", "123456"});
    for (const auto& [card, name, quantity] : cards)
        table.record({card, "20261201", "8000001", name, "12.50", "1.250", "1", "72", "01", "3",
                      quantity, "123456"});
    return table;
}

// Each row is a batch of its own. The first balance row is saved and the table rewritten as the
// case says. Rewritten at the disk step, the next row's record is sorted to another number after
// it was read again, and its post finds it there and has the table's rows read again; the last
// row's product is then looked up among the rows as they now are, not at the row it held before.
TEST_F(AnotherProgram, ABalanceSaveWritesEachProductsOwnRecord)
{
    store::setSaveBatching({.rows = 1});
    for (const RewriteCase& c : rewriteCases) {
        SCOPED_TRACE(std::string(c.rewrite.what) +
                     (c.at == RewriteAt::FirstBox ? ", box open" : ", in the save"));
        balances({{"0001", "Изделие 1", "10"},
                  {"0002", "Изделие 2", "20"},
                  {"0003", "Изделие 3", "30"},
                  {"0004", "Изделие 4", "40"}})
            .write(test.folder());
        openWindows();
        platform::TextGrid& grid = *Form1->StringGrid1;
        ASSERT_EQ(grid.cell(1, 3), QStringLiteral("Изделие 4"));
        for (const int row : {0, 2, 3}) {
            grid.setCell(0, row, QStringLiteral("000%1").arg(row + 1));
            grid.setCell(4, row, QString::number(row + 5));
            grid.setCell(5, row, QStringLiteral("2"));
        }
        rewriteAsTheCaseSays(c, store::tables::balanceFile);

        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
        store::fileio::setDiskStepRecorder({});
        EXPECT_TRUE(rewrittenInTheSave || c.at == RewriteAt::FirstBox);
        test.dialogs().expectMessages(
            {QStringLiteral("Данные сохранены на диск. Прежний остаток 10 заменён на 5."),
             QStringLiteral("Данные сохранены на диск. Прежний остаток 30 заменён на 7."),
             QStringLiteral("Данные сохранены на диск. Прежний остаток 40 заменён на 8.")});
        EXPECT_EQ(
            readBack(test.path(store::tables::balanceFile), {"NCHTO", "NKL", "OST"}),
            QStringList({"Изделие 1|2|5", "Изделие 2|1|20", "Изделие 3|2|7", "Изделие 4|2|8"}));
        destroyWindows();
    }
}

// Each row is a batch of its own. The first row is stored; the second cannot be (its waybill
// number does not fit), and the table is rewritten as the case says around its message. The
// third row's record is found again wherever it now lies; rewritten at the disk step, its post
// finds it at its new number and has the rows read again, and the last row adds to its own
// product's record as the rows now lie.
TEST_F(AnotherProgram, AReceiptSaveAddsToEachRecordsOwnQuantity)
{
    store::setSaveBatching({.rows = 1});
    for (const RewriteCase& c : rewriteCases) {
        SCOPED_TRACE(std::string(c.rewrite.what) +
                     (c.at == RewriteAt::FirstBox ? ", box open" : ", in the save"));
        testsupport::waybillTable()
            .record({"5", "Изделие 1", "10", "01", "12.50"})
            .record({"12345", "Изделие 2", "10", "01", "12.50"})
            .record({"7", "Изделие 3", "10", "01", "12.50"})
            .record({"8", "Изделие 4", "10", "01", "12.50"})
            .write(test.folder());
        testsupport::receiptTable()
            .deletedRecord({"1", "9", "Изделие старое", "20261222", "10", "1", "1"})
            .record({"1", "5", "Изделие 1", "20261222", "10", "1", "1"})
            .record({"1", "6", "Изделие 2", "20261222", "10", "2", "1"})
            .record({"1", "7", "Изделие 3", "20261222", "10", "3", "1"})
            .record({"1", "8", "Изделие 4", "20261222", "10", "4", "1"})
            .write(test.folder());
        openWindows();
        QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
        ASSERT_TRUE(Form5->isVisible());
        Form5->ComboBox1->setCurrentIndex(0);
        platform::TextGrid& grid = *Form5->StringGrid1;
        for (const int row : {1, 2, 3, 4})
            grid.setCell(4, row, QStringLiteral("4"));
        rewriteAsTheCaseSays(c, store::tables::receiptFile);

        QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
        store::fileio::setDiskStepRecorder({});
        EXPECT_TRUE(rewrittenInTheSave || c.at == RewriteAt::FirstBox);
        test.dialogs().expectMessages(
            {QStringLiteral("Накладная № 12345 «Изделие 2» не сохранена: поле NAKL таблицы "
                            "Prin.dbf вмещает 4 знака, в нём осталось бы 1234"),
             QStringLiteral("Данные сохранены на диск.")});
        EXPECT_EQ(
            readBack(test.path(store::tables::receiptFile), {"NAKL", "NCHTO", "NKOL"}),
            QStringList({"5|Изделие 1|5", "6|Изделие 2|2", "7|Изделие 3|7", "8|Изделие 4|8"}));
        destroyWindows();
    }
}

class CardDeletion : public AnotherProgram
{
protected:
    // The card index of storekeeper 1 by name, with the card of "Изделие 2" chosen.
    void chooseCard()
    {
        balances(
            {{"0001", "Изделие 1", "10"}, {"0002", "Изделие 2", "20"}, {"0002", "Изделие 3", "30"}})
            .write(test.folder());
        openWindows();
        Form3->show();
        Form3->ComboBox1->setCurrentIndex(0);
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        QTest::keyClick(Form3->Edit1, Qt::Key_Return);
        report::DataGrid& grid = *Form3->DBGrid1;
        ASSERT_EQ(grid.model()->rowCount(), 3);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          grid.visualRect(grid.model()->index(1, 1)).center());
        ASSERT_EQ(Form1->Query1->FieldText(QStringLiteral("NCHTO")), QStringLiteral("Изделие 2"));
    }

    QString question = QStringLiteral("Удалить карточку № 0002 «Изделие 2»?");
};

// Two cards share the number 0002; the one the question named goes, wherever it now lies, and
// its journal record holds the quantity of that record as the file held it.
TEST_F(CardDeletion, DeletesTheCardTheQuestionNamed)
{
    int deletions = 0;
    for (const Rewrite& rewrite : {sortedBackwards, packed}) {
        SCOPED_TRACE(rewrite.what);
        chooseCard();
        rewriteWhileTheFirstBoxIsOpen(rewrite, store::tables::balanceFile);
        test.dialogs().answerNextConfirm(true);
        QTest::keyClick(Form3->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);

        test.dialogs().expectConfirms({question});
        EXPECT_EQ(readBack(test.path(store::tables::balanceFile), {"NKART", "NCHTO"}),
                  QStringList({"0001|Изделие 1", "0002|Изделие 3"}));
        EXPECT_EQ(Form3->DBGrid1->model()->rowCount(), 2);
        const QJsonArray journal =
            testsupport::dbfreadRecords(test.path(store::tables::journalFile));
        ASSERT_EQ(journal.size(), ++deletions);
        EXPECT_EQ(journal.last()[QStringLiteral("NCHTO")].toString(), QStringLiteral("Изделие 2"));
        EXPECT_EQ(journal.last()[QStringLiteral("KOLDO")].toInt(), 20);
        destroyWindows();
    }
}

// The other program removed the card the question named: nothing is deleted, and the
// storekeeper is told why.
TEST_F(CardDeletion, ACardNoLongerThereIsNotDeleted)
{
    chooseCard();
    const Rewrite removed = {"removed", R"(
import dbf, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_WRITE)
for r in t:
    if r.nchto.strip() == 'Изделие 2':
        dbf.delete(r)
t.pack()
t.close()
)"};
    rewriteWhileTheFirstBoxIsOpen(removed, store::tables::balanceFile);
    test.dialogs().answerNextConfirm(true);
    QTest::keyClick(Form3->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);

    test.dialogs().expectConfirms({question});
    EXPECT_EQ(test.dialogs().takeError(),
              QStringLiteral("Запись таблицы %1 изменена или удалена другой программой после "
                             "того, как была прочитана. Ничего не записано; откройте данные "
                             "заново.")
                  .arg(store::shownPath(test.path(store::tables::balanceFile))));
    EXPECT_EQ(testsupport::fileBytes(test.path(store::tables::balanceFile)), rewritten);
    EXPECT_EQ(readBack(test.path(store::tables::balanceFile), {"NKART", "NCHTO"}),
              QStringList({"0001|Изделие 1", "0002|Изделие 3"}));
    EXPECT_EQ(Form3->DBGrid1->model()->rowCount(), 3);
    EXPECT_TRUE(testsupport::dbfreadRecords(test.path(store::tables::journalFile)).isEmpty())
        << "no journal record of a deletion not made";
}

} // namespace
