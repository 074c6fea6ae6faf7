// The receipts window: the worksheet load from the main window and on a storekeeper change, the
// grid's editing rules, "Закрыть", the accepted view and the waybill search, on real widgets.

#include "receipts/tform5.h"
#include "receipts/worksheet.h"
#include "shell/tform1.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "tests/receipts/receiptswindows.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <tuple>

using testsupport::TableBuilder;

namespace {

const QString today = QStringLiteral("22.12.2026");
const QString noStorekeeper = QStringLiteral("Выбирете сначала кладовщика");
const QString keyWithoutStorekeeper =
    QStringLiteral("Вы не можете принимать товар без выбора кладовщика!");
const QString overAcceptance = QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва");
const QString unsavedEntries = QStringLiteral("Введённые данные не сохранены. Сохранить?");
const QString saved = QStringLiteral("Данные сохранены на диск.");
using SaveAnswer = platform::DialogServices::SaveAnswer;

// A waybill line: CI, NCHTO, KOL, NAKL, OCN.
using Line = QStringList;
// A receipt: NKL, NAKL, NCHTO, DOST (yyyyMMdd), KOL, NKOL, CI.
using Receipt = QStringList;

class ReceiptsWindow : public ::testing::Test
{
protected:
    void TearDown() override { windows.reset(); }

    void writeWaybills(const QList<Line>& lines)
    {
        TableBuilder table(QStringLiteral("ARA.DBF"));
        table.field("CI", 'C', 2)
            .field("NCHTO", 'C', 50)
            .field("KOL", 'N', 10)
            .field("NAKL", 'N', 6)
            .field("OCN", 'N', 12, 2);
        for (const Line& line : lines)
            table.record(line);
        table.write(test.folder());
    }

    void writeReceipts(const QList<Receipt>& receipts, int quantityDecimals = 0)
    {
        TableBuilder table(QStringLiteral("Prin.dbf"));
        table.field("NKL", 'N', 2)
            .field("NAKL", 'C', 4)
            .field("NCHTO", 'C', 50)
            .field("DOST", 'D', 8)
            .field("KOL", 'N', 10)
            .field("NKOL", 'N', 10, quantityDecimals)
            .field("CI", 'C', 2);
        for (const Receipt& receipt : receipts)
            table.record(receipt);
        table.write(test.folder());
    }

    // The catalogue the main window lists at start, then the windows.
    void start()
    {
        testsupport::catalogueTable().record({"Болт", {}, "1.00"}).write(test.folder());
        windows = std::make_unique<ReceiptsWindows>(test.session());
        mainWindow().show();
        dialogs().expectNothingShown();
    }

    RecordingDialogs& dialogs() { return test.dialogs(); }
    platform::TextGrid& grid() { return *receiptsWindow().StringGrid1; }

    QStringList row(int r) const
    {
        QStringList texts;
        for (int c = 0; c < receiptsWindow().StringGrid1->columnCount(); ++c)
            texts << receiptsWindow().StringGrid1->cell(c, r);
        return texts;
    }
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 1; r < receiptsWindow().StringGrid1->rowCount(); ++r)
            texts << receiptsWindow().StringGrid1->cell(c, r);
        return texts;
    }

    void pressReceipts() { QTest::mouseClick(mainWindow().BitBtn6, Qt::LeftButton); }
    void chooseStorekeeper(int index = 0) { receiptsWindow().ComboBox1->setCurrentIndex(index); }
    void search(const QString& workshop, const QString& lower, const QString& upper)
    {
        receiptsWindow().ComboBox2->setEditText(workshop);
        receiptsWindow().ComboBox3->setEditText(lower);
        receiptsWindow().ComboBox4->setEditText(upper);
        QTest::mouseClick(receiptsWindow().BitBtn4, Qt::LeftButton);
    }

    // Keys go where the user's keys go: to the focused widget (the grid or its cell editor).
    static void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    static void key(Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); }

    // Shown and active, so that focus moves and keys reach the grid as a user's would.
    void showActive()
    {
        pressReceipts();
        receiptsWindow().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&receiptsWindow()));
    }

    TestSession test;
    std::unique_ptr<ReceiptsWindows> windows;

    TForm1& mainWindow() const { return windows->mainWindow.window(); }
    TForm5& receiptsWindow() const { return *windows->receipts; }
};

TEST_F(ReceiptsWindow, StartsAsDesigned)
{
    start();
    EXPECT_EQ(receiptsWindow().windowTitle(), "Приход");
    EXPECT_EQ(receiptsWindow().size(), QSize(733, 489));
    EXPECT_FALSE(receiptsWindow().isVisible());

    auto items = [](QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    EXPECT_EQ(items(receiptsWindow().ComboBox2), QStringList({"01", "03", "10", "11", "16 "}));
    EXPECT_EQ(receiptsWindow().ComboBox2->currentText(), "01");
    EXPECT_EQ(items(receiptsWindow().ComboBox3),
              QStringList({"1 ", "1000", "2000", "3000", "4000"}));
    EXPECT_EQ(receiptsWindow().ComboBox3->currentText(), "1");
    EXPECT_EQ(items(receiptsWindow().ComboBox4),
              QStringList({"1000", "2000", "3000", "4000", "5000"}));
    EXPECT_EQ(receiptsWindow().ComboBox4->currentText(), "1000");
    EXPECT_EQ(items(receiptsWindow().ComboBox1),
              QStringList({"1. Ардинова О.Т.", "2. Бранцева Р.Г.", "3. Гольдина Ф.Ш.",
                           "4. Дервенко Я.Ю.", "5. Жилкова Ц.Э."}));
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "");
    EXPECT_FALSE(receiptsWindow().CheckBox1->isChecked());
    EXPECT_FALSE(receiptsWindow().MaskEdit1->isVisibleTo(&receiptsWindow()));
    EXPECT_EQ(receiptsWindow().MaskEdit1->mask(), "!99/99/0000;1;_");

    EXPECT_EQ(grid().columnCount(), 7);
    EXPECT_EQ(grid().rowCount(), 2);
    EXPECT_EQ(grid().fixedRows(), 1);
    EXPECT_EQ(row(0), QStringList({"№ накладной", "Наименование ЧТО", "Дата", "Сдаваемое кол-во",
                                   "Принято", "Кладовщик", "Цех изготовитель"}));
    const QList<int> widths{75, 304, 64, 102, 112, 64, 96};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(grid().columnWidth(c), widths[c]) << "column " << c;

    // Tab order as designed.
    const QList<QWidget*> order{
        receiptsWindow().BitBtn1,   receiptsWindow().BitBtn2,     receiptsWindow().ComboBox1,
        receiptsWindow().CheckBox1, receiptsWindow().StringGrid1, receiptsWindow().MaskEdit1,
        receiptsWindow().BitBtn3,   receiptsWindow().ComboBox2,   receiptsWindow().ComboBox3,
        receiptsWindow().ComboBox4, receiptsWindow().BitBtn4};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        while (!order.contains(next))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
    }

    // The buttons keep their distance to the bottom right, the search button to the top left.
    receiptsWindow().show();
    receiptsWindow().resize(833, 589);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiptsWindow().BitBtn1->geometry(), QRect(704, 508, 105, 33));
    EXPECT_EQ(receiptsWindow().BitBtn2->geometry(), QRect(112, 508, 113, 33));
    EXPECT_EQ(receiptsWindow().BitBtn4->geometry(), QRect(368, 408, 169, 33));
    EXPECT_EQ(receiptsWindow().StringGrid1->geometry(), QRect(8, 96, 801, 398));
}

TEST_F(ReceiptsWindow, ScreenshotOffscreen)
{
    writeWaybills({{"01", "Болт М10", "10", "5", "1.50"}, {"16", "Гайка М8", "20", "7", "2"}});
    writeReceipts({{"1", "7", "Гайка М8", "20261221", "20", "4", "16"}});
    start();
    pressReceipts();
    const QString buildDir = qEnvironmentVariable("SKLAD_BUILD_DIR", QDir::tempPath());
    ASSERT_TRUE(QDir().mkpath(buildDir + "/screenshots"));
    const QString path = buildDir + "/screenshots/tform5.png";
    ASSERT_TRUE(receiptsWindow().grab().save(path)) << path.toStdString();
}

// The three kinds of line of the accepted sum: none, another waybill number, two storekeepers.
TEST_F(ReceiptsWindow, MainWindowButtonLoadsTheWorksheetAndShowsTheWindow)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"},
                   {"03", "Гайка", "20", "7", "1"},
                   {"10", "Шайба", "30", "9", "1"}});
    writeReceipts({{"1", "8", "Гайка", "20261220", "20", "6", "3"},
                   {"1", "9", "Шайба", "20261220", "30", "3", "10"},
                   {"2", "9", "Шайба", "20261221", "27", "4", "10"},
                   {"2", "9", "Шайба М5", "20261221", "27", "100", "10"}});
    start();
    grid().setRowCount(4);
    for (int r = 1; r <= 3; ++r) {
        grid().setCell(4, r, "99");
        grid().setCell(5, r, QString("кладовщик %1").arg(r));
    }

    dialogs().answerNextQuestion(SaveAnswer::Discard);
    pressReceipts();
    dialogs().expectQuestions({unsavedEntries});
    ASSERT_EQ(dialogs().modelessWindows().size(), 1u);
    EXPECT_EQ(dialogs().modelessWindows().front(), &receiptsWindow());
    EXPECT_TRUE(receiptsWindow().isVisible());
    EXPECT_EQ(grid().columnCount(), 7);
    ASSERT_EQ(grid().rowCount(), 4);
    EXPECT_EQ(row(1), QStringList({"5", "Болт", today, "10", "", "кладовщик 1", "01"}));
    EXPECT_EQ(row(2), QStringList({"7", "Гайка", today, "20", "", "кладовщик 2", "03"}));
    EXPECT_EQ(row(3), QStringList({"9", "Шайба", today, "23", "", "кладовщик 3", "10"}));
    EXPECT_EQ(receiptsWindow().MaskEdit1->text(), today);
    EXPECT_FALSE(mainWindow().Query1->Active());
    EXPECT_FALSE(receiptsWindow().AcceptedViewShown);

    // Pressed again while open: the worksheet is read afresh.
    grid().setCell(3, 1, "0");
    pressReceipts();
    dialogs().expectNothingShown();
    EXPECT_EQ(grid().cell(3, 1), "10");
    EXPECT_TRUE(receiptsWindow().isVisible());
}

TEST_F(ReceiptsWindow, StorekeeperChangeReloadsOnlyWithAStorekeeper)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}});
    writeReceipts({{"2", "6", "Винт", "20261220", "4", "3", "1"}});
    start();
    pressReceipts();

    // Chosen from the list; what was accepted goes, once the storekeeper has agreed.
    grid().setCell(4, 1, "3");
    dialogs().answerNextQuestion(SaveAnswer::Discard);
    chooseStorekeeper(1);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(row(1), QStringList({"5", "Болт", today, "10", "", "", "01"}));

    // Typed.
    grid().setCell(4, 1, "3");
    dialogs().answerNextQuestion(SaveAnswer::Discard);
    QTest::keyClicks(receiptsWindow().ComboBox1, "7");
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "2. Бранцева Р.Г.7");
    EXPECT_EQ(grid().cell(4, 1), "");

    // Emptied: the grid keeps its rows and texts, but not the accepted view's eighth column.
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    ASSERT_EQ(grid().columnCount(), 8);
    const QStringList accepted = row(1);
    receiptsWindow().ComboBox1->setEditText(QString());
    dialogs().expectMessages({noStorekeeper});
    EXPECT_EQ(grid().columnCount(), 7);
    EXPECT_EQ(row(1), accepted.mid(0, 7));
    EXPECT_TRUE(receiptsWindow().AcceptedViewShown);
}

// Totals are full-width: 65,535 + 5 accepted of one line is 65,540, in every load.
TEST_F(ReceiptsWindow, LargeAcceptedSumsDoNotWrap)
{
    writeWaybills({{"01", "Болт", "70000", "1", "1"}});
    writeReceipts({{"1", "1", "Болт", "20261220", "70000", "65535", "1"},
                   {"2", "1", "Болт", "20261221", "4465", "5", "1"}});
    start();
    pressReceipts();
    EXPECT_EQ(grid().cell(3, 1), "4460");
    chooseStorekeeper();
    EXPECT_EQ(grid().cell(3, 1), "4460");
    search("01", "1", "1000");
    EXPECT_EQ(grid().cell(3, 1), "4460");
    dialogs().expectNothingShown();
}

TEST_F(ReceiptsWindow, EveryWaybillLineGetsItsRow)
{
    QList<Line> lines;
    for (int i = 1; i <= 65537; ++i)
        lines.append({"01", QString("Изделие %1").arg(i), "1", QString::number(i % 1000), "1"});
    writeWaybills(lines);
    writeReceipts({});
    start();
    pressReceipts();
    ASSERT_EQ(grid().rowCount(), 65538);
    EXPECT_EQ(grid().cell(1, 65537), "Изделие 65537");
    EXPECT_EQ(grid().cell(2, 65537), today);
}

// Waybill 5 lists "Корпус" on two lines, 5 and 8. Its receipts do not say which line they were
// accepted from, so both rows show what is outstanding on the two together, in the worksheet and
// in the search, "accept all" takes it once, and the save accepts up to 13 of it in all, never
// more.
TEST_F(ReceiptsWindow, AProductListedTwiceOnOneWaybillIsAcceptedUpToBothLines)
{
    writeWaybills({{"01", "Корпус", "5", "5", "1"},
                   {"01", "Корпус", "8", "5", "1"},
                   {"01", "Корпус", "4", "6", "1"}});
    writeReceipts({{"2", "5", "Корпус", "20261220", "13", "1", "1"}});
    start();
    pressReceipts();
    EXPECT_EQ(column(3), QStringList({"12", "12", "4"}));
    // Accepting all that is outstanding takes the 12 once.
    QTest::mouseClick(receiptsWindow().CheckBox1, Qt::LeftButton);
    EXPECT_EQ(column(4), QStringList({"12", "", "4"}));
    QTest::mouseClick(receiptsWindow().CheckBox1, Qt::LeftButton);
    EXPECT_EQ(column(4), QStringList({"", "", ""}));
    search("01", "1", "9");
    EXPECT_EQ(column(3), QStringList({"12", "12", "4"}));
    chooseStorekeeper(0);
    ASSERT_EQ(column(3), QStringList({"12", "12", "4"}));

    const auto save = [&] {
        QTest::mouseClick(receiptsWindow().BitBtn2, Qt::LeftButton);
    };
    grid().setCell(4, 1, "6");
    save();
    dialogs().expectMessages({QStringLiteral("Данные сохранены на диск.")});
    EXPECT_EQ(column(3), QStringList({"6", "6", "4"}));
    grid().setCell(4, 2, "6");
    save();
    dialogs().expectMessages({QStringLiteral("Данные сохранены на диск.")});
    EXPECT_EQ(column(3), QStringList({"0", "0", "4"}));
    EXPECT_EQ(column(4), QStringList({"", "", ""}));

    // Typed past the key check, one more is refused by the count under the lock.
    grid().setCell(3, 1, "1");
    grid().setCell(4, 1, "1");
    save();
    dialogs().expectMessages({overAcceptance + QStringLiteral("\nНакладная № 5, «Корпус»: ещё "
                                                              "не принято 0")});
    grid().setCell(4, 1, QString());
    pressReceipts();
    EXPECT_EQ(column(3), QStringList({"0", "0", "4"}));
}

// No receipt has been stored yet: the worksheet, the accepted view and the search still work.
TEST_F(ReceiptsWindow, MissingReceiptTableReadsAsEmpty)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}});
    start();
    pressReceipts();
    dialogs().expectNothingShown();
    EXPECT_TRUE(receiptsWindow().isVisible());
    EXPECT_EQ(row(1), QStringList({"5", "Болт", today, "10", "", "", "01"}));

    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    dialogs().expectNothingShown();
    EXPECT_EQ(grid().columnCount(), 8);
    EXPECT_EQ(grid().rowCount(), 1);

    search("01", "1", "1000");
    dialogs().expectNothingShown();
    EXPECT_EQ(row(1), QStringList({"5", "Болт", today, "10", "", "", "01"}));
}

// The waybill table comes from another system in the DOS code page, the receipts are the
// program's own: names are compared as texts, not as bytes, and a receipt's waybill text with
// blanks or a sign reads as the line's number.
TEST_F(ReceiptsWindow, WaybillsInTheDosCodePageMeetTheirReceipts)
{
    TableBuilder(QStringLiteral("ARA.DBF"))
        .codePage(store::CodePage::Dos866)
        .field("CI", 'C', 2)
        .field("NCHTO", 'C', 50)
        .field("KOL", 'N', 10)
        .field("NAKL", 'N', 6)
        .field("OCN", 'N', 12, 2)
        .record({"01", "Болт", "10", "5", "1"})
        .record({"01", "Гайка", "20", "7", "1"})
        .write(test.folder());
    writeReceipts({{"1", " 5", "Болт", "20261220", "10", "3", "1"},
                   {"2", "+5", "Болт", "20261221", "10", "4", "1"},
                   {"2", "5", "болт", "20261221", "10", "1", "1"},
                   {"1", "7x", "Гайка", "20261220", "20", "6", "1"}});
    start();
    pressReceipts();
    dialogs().expectNothingShown();
    EXPECT_EQ(column(1), QStringList({"Болт", "Гайка"}));
    EXPECT_EQ(column(3), QStringList({"3", "20"}));
}

// A quantity that does not convert stops the load at the first line that counts it, as reading
// the receipts line by line would, and not before.
TEST_F(ReceiptsWindow, UnreadableAcceptedQuantityStopsAtItsLine)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({{"1", "5", "Винт", "20261220", "1", "", "1"},
                   {"1", "7", "Гайка", "20261220", "1", "", "1"}});
    start();
    pressReceipts();
    EXPECT_FALSE(dialogs().takeError().isEmpty());
    EXPECT_FALSE(receiptsWindow().isVisible());
    EXPECT_EQ(grid().cell(3, 1), "10");
    EXPECT_EQ(grid().cell(1, 2), "");
}

// The engine's rule read record by record, as the reference for the sums built in one pass:
// equal product names, waybill numbers compared as the engine compares values, rounding to
// whole after each addition; the worksheet and the search alike.
TEST_F(ReceiptsWindow, AcceptedSumsMatchTheRecordByRecordRule)
{
    QRandomGenerator random(7);
    const QStringList names{"Болт", "Болт ", "Гайка", "болт", "Шайба"};
    QList<Line> lines;
    for (int i = 0; i < 40; ++i)
        lines.append({"01", names[random.bounded(names.size())], "1000",
                      QString::number(random.bounded(1, 6)), "1"});
    QList<Receipt> receipts;
    for (int i = 0; i < 300; ++i) {
        const QStringList waybills{"1", "2", "3", "04", "5 ", "x", ""};
        const QString quantity = QString::number(random.bounded(0, 40) / 2.0, 'f', 1);
        receipts.append({"1", waybills[random.bounded(waybills.size())],
                         names[random.bounded(names.size())], "20261220", "1", quantity, "1"});
    }
    writeWaybills(lines);
    writeReceipts(receipts, 1);
    start();

    const store::TextFormat format = test.session().locale.textFormat();
    // Lines of one product on one waybill hand over together.
    auto expected = [&] {
        QStringList texts;
        for (const Line& line : lines) {
            double handedOver = 0;
            for (const Line& other : lines) {
                if (other[1].trimmed() == line[1].trimmed() && other[3] == line[3])
                    handedOver += other[2].toDouble();
            }
            double sum = 0;
            for (const Receipt& receipt : receipts) {
                const bool sameName = receipt[2].trimmed() == line[1].trimmed();
                const bool sameWaybill =
                    store::valuesEqual(store::Value::text(receipt[1]),
                                       store::Value::number(line[3].toDouble()), format);
                if (sameName && sameWaybill)
                    sum = std::nearbyint(sum + receipt[5].toDouble());
            }
            texts << QString::number(handedOver - sum);
        }
        return texts;
    };
    pressReceipts();
    EXPECT_EQ(column(3), expected());
    search("01", "1", "9");
    EXPECT_EQ(column(3), expected());
    dialogs().expectNothingShown();
}

// The date editor shows the date of its own cell: a date typed on one row is written there and
// nowhere else; an editor left untouched, or taken back with Escape, leaves its cell as it was.
TEST_F(ReceiptsWindow, DateEditorShowsItsCellAndWritesOnlyWhatWasTyped)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({});
    start();
    showActive();
    grid().setCell(2, 2, "21.12.2026");
    platform::MaskEdit& editor = *receiptsWindow().MaskEdit1;
    auto typeDate = [&](const QString& digits) {
        editor.setCursorPosition(0);
        type(digits);
    };

    grid().setFocus();
    grid().setCurrentCell(2, 1);
    const QRect cell = grid().cellRect(2, 1).translated(grid().pos());
    EXPECT_EQ(editor.geometry(),
              QRect(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.hasFocus());
    EXPECT_TRUE(grid().editingEnabled());
    EXPECT_EQ(editor.text(), today);
    typeDate("25122026");
    grid().setFocus();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(grid().hasFocus());
    EXPECT_EQ(grid().cell(2, 1), "25.12.2026");

    // Another row's date cell, selected and left untouched.
    grid().setCurrentCell(2, 2);
    EXPECT_EQ(editor.text(), "21.12.2026");
    grid().setFocus();
    EXPECT_EQ(grid().cell(2, 2), "21.12.2026");

    // Typed, then taken back with Escape.
    grid().setCurrentCell(2, 1);
    EXPECT_EQ(editor.text(), "25.12.2026");
    typeDate("01");
    key(Qt::Key_Escape);
    grid().setFocus();
    EXPECT_EQ(column(2), QStringList({"25.12.2026", "21.12.2026"}));
    EXPECT_TRUE(receiptsWindow().isVisible());

    // Editing follows the selected column.
    grid().setCurrentCell(3, 1);
    EXPECT_FALSE(grid().editingEnabled());
    grid().setCurrentCell(4, 1);
    EXPECT_TRUE(grid().editingEnabled());
    dialogs().expectNothingShown();
}

TEST_F(ReceiptsWindow, AcceptAllFillsAndEmptiesTheAcceptedColumn)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({{"1", "7", "Гайка", "20261220", "20", "6", "1"}});
    start();
    pressReceipts();
    QTest::mouseClick(receiptsWindow().CheckBox1, Qt::LeftButton);
    EXPECT_EQ(column(4), QStringList({"10", "14"}));
    QTest::mouseClick(receiptsWindow().CheckBox1, Qt::LeftButton);
    EXPECT_EQ(column(4), QStringList({"", ""}));
    dialogs().expectNothingShown();
}

TEST_F(ReceiptsWindow, KeysInTheGridNeedAStorekeeper)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({});
    start();
    showActive();
    grid().setFocus();
    grid().setCurrentCell(4, 1);
    grid().setCell(4, 1, "5");
    key(Qt::Key_Down);
    dialogs().expectMessages({keyWithoutStorekeeper});
    EXPECT_EQ(grid().cell(4, 1), "5");
}

TEST_F(ReceiptsWindow, AcceptedQuantityAboveOutstandingIsRefused)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({});
    start();
    showActive();
    chooseStorekeeper();
    grid().setFocus();
    grid().setCurrentCell(4, 1);

    // Arrow keys over rows whose accepted cell is empty check nothing.
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    dialogs().expectNothingShown();
    ASSERT_EQ(grid().currentRow(), 1);

    // Equal passes; more is refused and the cell emptied.
    type("10");
    dialogs().expectNothingShown();
    key(Qt::Key_Return);
    EXPECT_EQ(grid().cell(4, 1), "10");
    grid().setCell(4, 1, "");
    type("11");
    dialogs().expectMessages({overAcceptance});
    EXPECT_EQ(grid().cell(4, 1), "");
    key(Qt::Key_Return);
    EXPECT_EQ(grid().cell(4, 1), "");
    dialogs().expectNothingShown();

    // A text that is no whole number is reported, not taken for a quantity.
    grid().setCurrentCell(4, 2);
    grid().setCell(4, 2, "2,5");
    key(Qt::Key_Right);
    EXPECT_EQ(dialogs().takeErrors().size(), 1);
}

TEST_F(ReceiptsWindow, CloseEmptiesTheGridAndHidesTheWindow)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({{"1", "5", "Болт", "20261220", "10", "2", "1"}});
    start();
    pressReceipts();
    chooseStorekeeper(2);
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    ASSERT_EQ(grid().columnCount(), 8);

    QTest::mouseClick(receiptsWindow().BitBtn1, Qt::LeftButton);
    dialogs().expectNothingShown();
    EXPECT_FALSE(receiptsWindow().isVisible());
    EXPECT_EQ(grid().columnCount(), 7);
    ASSERT_EQ(grid().rowCount(), 3);
    EXPECT_EQ(row(1), QStringList(7, QString()));
    EXPECT_EQ(row(2), QStringList(7, QString()));
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "3. Гольдина Ф.Ш.");
    EXPECT_FALSE(receiptsWindow().AcceptedViewShown);
}

TEST_F(ReceiptsWindow, AcceptedViewListsEveryReceiptWithItsMoneyValue)
{
    writeWaybills({{"01", "Гайка М8", "40", "7", "2"},
                   {"01", "Гайка", "50", "8", "3"},
                   {"01", "Болт", "10", "5", "10"}});
    writeReceipts({{"1", "5", "Болт", "20261220", "10", "3", "1"},
                   {"2", "6", "Болт", "20261221", "7", "4", "1"},
                   {"3", "8", "Гайка", "20261221", "50", "5", "1"},
                   {"4", "9", "Винт", "20261221", "1", "1", "1"}});
    start();
    pressReceipts();
    // What a name that locates nothing keeps: the texts its row had before.
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    grid().setCell(3, 4, "было 3");
    grid().setCell(7, 4, "было 7");
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    dialogs().expectNothingShown();

    EXPECT_TRUE(receiptsWindow().AcceptedViewShown);
    EXPECT_EQ(grid().columnCount(), 8);
    EXPECT_EQ(grid().cell(7, 0), "Сумма прихода");
    EXPECT_EQ(grid().columnWidth(7), 84);
    ASSERT_EQ(grid().rowCount(), 5);
    EXPECT_EQ(row(1), QStringList({"5", "Болт", "20.12.2026", "10", "3", "1", "1", "70"}));
    EXPECT_EQ(row(2), QStringList({"6", "Болт", "21.12.2026", "10", "4", "2", "1", "70"}));
    // "Гайка" is the beginning of "Гайка М8", which comes first in the waybill table.
    EXPECT_EQ(row(3), QStringList({"8", "Гайка", "21.12.2026", "40", "5", "3", "1", "10"}));
    EXPECT_EQ(row(4), QStringList({"9", "Винт", "21.12.2026", "было 3", "1", "4", "1", "было 7"}));
    EXPECT_FALSE(mainWindow().Query1->Active());
    EXPECT_FALSE(mainWindow().Table1->Active());

    // Choosing a storekeeper returns to the worksheet, the storekeepers still in column 5.
    chooseStorekeeper();
    dialogs().expectNothingShown();
    EXPECT_FALSE(receiptsWindow().AcceptedViewShown);
    EXPECT_EQ(grid().columnCount(), 7);
    EXPECT_EQ(column(5), QStringList({"1", "2", "3"}));
}

// The waybill line of a receipt is the one a partial-key locate by its name finds, also when
// names begin with one another, end in blanks or are empty.
TEST_F(ReceiptsWindow, AcceptedViewFindsTheLineALocateFinds)
{
    QRandomGenerator random(11);
    const QStringList names{"", "А", "АБ", "АБ ", "АБВ", "Б", "БА", "а"};
    QList<Line> lines;
    for (int i = 0; i < 30; ++i)
        lines.append({"01", names[random.bounded(1, names.size())], QString::number(i), "1", "1"});
    QList<Receipt> receipts;
    for (const QString& name : names + QStringList{"В", "АБВГ"})
        receipts.append({"1", "1", name, "20261220", "1", "1", "1"});
    writeWaybills(lines);
    writeReceipts(receipts);
    start();
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    dialogs().expectNothingShown();

    store::TTable& table = *mainWindow().Table1;
    table.SetTableName(test.path("ARA.DBF"));
    table.Open();
    for (int r = 1; r < grid().rowCount(); ++r) {
        const QString name = grid().cell(1, r);
        const QString expected =
            table.Locate("NCHTO", name, true) ? table.FieldText("KOL") : QString();
        EXPECT_EQ(grid().cell(3, r), expected) << "receipt name \"" << name.toStdString() << '"';
    }
    table.Close();
}

// Each receipt's line is the first in table order whose name begins with the receipt's name,
// whichever waybill it is on: a longer name that comes first wins over the equal one, a product
// on two waybills takes its first line, a blank name takes the very first line, and a name that
// begins no line leaves the row's texts.
TEST_F(ReceiptsWindow, AcceptedViewTakesTheFirstLineWhoseNameBeginsWithTheReceipts)
{
    writeWaybills({{"01", "Болт М10 исп.1", "11", "1", "1"},
                   {"01", "Болт М10", "12", "2", "2"},
                   {"01", "", "13", "3", "3"},
                   {"01", "Гайка", "14", "3", "4"},
                   {"01", "Гайка", "15", "4", "5"},
                   {"01", "Шайба  ", "16", "4", "6"}});
    struct Case
    {
        const char* name;
        const char* waybill;
        const char* handedOver; // column 3: the line's KOL, or the row's text kept
    };
    const Case cases[] = {
        {"Болт М10", "2", "11"}, {"Болт М10 исп.1", "1", "11"}, {"Болт", "2", "11"},
        {"Гайка", "4", "14"},    {"Гайка", "3", "14"},          {"", "3", "11"},
        {"Шайба", "4", "16"},    {"Шайба ", "4", "16"},         {"Болт М10 исп.12", "1", "было"},
        {"болт", "1", "было"},   {"Ось", "1", "было"},
    };
    QList<Receipt> receipts;
    for (const Case& c : cases)
        receipts.append({"1", c.waybill, c.name, "20261220", "1", "1", "1"});
    writeReceipts(receipts);
    start();
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    for (int r = 1; r < grid().rowCount(); ++r)
        grid().setCell(3, r, "было");
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    dialogs().expectNothingShown();
    ASSERT_EQ(grid().rowCount(), int(std::size(cases)) + 1);
    for (int r = 1; r < grid().rowCount(); ++r) {
        const Case& c = cases[r - 1];
        EXPECT_EQ(grid().cell(3, r), c.handedOver) << "receipt \"" << c.name << '"';
    }
}

TEST_F(ReceiptsWindow, AcceptedViewOfAnEmptyReceiptTable)
{
    writeWaybills({{"01", "Болт", "10", "5", "10"}});
    writeReceipts({});
    start();
    pressReceipts();
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    dialogs().expectNothingShown();
    EXPECT_EQ(grid().columnCount(), 8);
    EXPECT_EQ(grid().rowCount(), 1);
    EXPECT_EQ(grid().cell(7, 0), "Сумма прихода");
}

TEST_F(ReceiptsWindow, WaybillSearchLoadsOneWorkshopAndRange)
{
    writeWaybills({{"01", "Болт", "10", "1", "1"},
                   {"16", "Гайка", "20", "1000", "1"},
                   {"16", "Гайка", "30", "1001", "1"},
                   {"01", "Шайба", "40", "1000", "1"}});
    writeReceipts({{"1", "999", "Гайка", "20261220", "20", "6", "16"},
                   {"1", "1000", "Болт", "20261220", "10", "2", "1"}});
    start();
    pressReceipts();
    receiptsWindow().MaskEdit1->setText("01.01.2027");

    // The listed "16 " and the bound "1 " keep their blanks; both still find their lines. A
    // receipt counts towards its own waybill only: "Гайка" accepted under waybill 999 leaves
    // waybill 1000 with all it handed over.
    search("16 ", "1 ", "1000");
    dialogs().expectNothingShown();
    ASSERT_EQ(grid().rowCount(), 2);
    EXPECT_EQ(row(1), QStringList({"1000", "Гайка", today, "20", "", "", "16"}));
    search("01", "1 ", "1000");
    ASSERT_EQ(grid().rowCount(), 3);
    EXPECT_EQ(row(1), QStringList({"1", "Болт", today, "10", "", "", "01"}));
    EXPECT_EQ(row(2), QStringList({"1000", "Шайба", today, "40", "", "", "01"}));
    EXPECT_EQ(receiptsWindow().MaskEdit1->text(), "01.01.2027");
    EXPECT_FALSE(mainWindow().Query1->Active());
    dialogs().expectNothingShown();
}

TEST_F(ReceiptsWindow, WaybillSearchWithoutMatchesEmptiesTheFirstRow)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({});
    start();
    pressReceipts();
    grid().setCell(5, 1, "2");
    // The workshop is a bound value compared whole: quotes, wildcards, semicolons and Cyrillic
    // are only characters that no workshop code has.
    for (const QString workshop : {"03", "0%", "0_", "'01'", "01' or CI = '01", "01;", "цех"}) {
        SCOPED_TRACE(workshop.toStdString());
        search(workshop, "1", "1000");
        dialogs().expectNothingShown();
        ASSERT_EQ(grid().rowCount(), 2);
        EXPECT_EQ(row(1), QStringList({"", "", "", "", "", "2", "01"}));
    }
}

TEST_F(ReceiptsWindow, WaybillSearchBoundThatIsNoNumberStopsBeforeReading)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({});
    start();
    pressReceipts();
    QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
    const QStringList before = row(1).mid(0, 7);
    struct Case
    {
        QString lower, upper, refused;
    };
    for (const Case& c :
         {Case{"abc", "1000", "abc"}, Case{"1", "10.5", "10.5"}, Case{"", "1000", "«»"}}) {
        search("01", c.lower, c.upper);
        const QString error = dialogs().takeError();
        EXPECT_TRUE(error.contains(c.refused)) << error.toStdString();
        EXPECT_TRUE(error.contains("целым числом")) << error.toStdString();
        EXPECT_EQ(grid().columnCount(), 7);
        EXPECT_EQ(row(1), before);
    }

    // Called directly, the same stop is an exception of the conversion kind.
    EXPECT_THROW(receipts::searchWaybills(*mainWindow().Query1, *mainWindow().Query2, grid(),
                                          {"01", "x", "1"}, test.session()),
                 store::ConversionError);
}

} // namespace

// Typed into the search boxes, a number stays as typed: 100 is not completed to 1000 from the
// box's entries, and the search runs from what was typed.
TEST_F(ReceiptsWindow, SearchBoxesKeepWhatWasTyped)
{
    writeWaybills({{"01", "Болт", "10", "100", "1"},
                   {"01", "Гайка", "20", "999", "1"},
                   {"01", "Шайба", "30", "1000", "1"}});
    writeReceipts({});
    start();
    showActive();
    for (QComboBox* box :
         {receiptsWindow().ComboBox2, receiptsWindow().ComboBox3, receiptsWindow().ComboBox4}) {
        box->setFocus();
        box->lineEdit()->selectAll();
        const QString typed = box == receiptsWindow().ComboBox2   ? "0"
                              : box == receiptsWindow().ComboBox3 ? "100"
                                                                  : "20";
        for (QChar c : typed)
            QTest::keyClick(receiptsWindow().windowHandle(), c.toLatin1());
        EXPECT_EQ(box->currentText(), typed) << box->objectName().toStdString();
    }
    receiptsWindow().ComboBox2->setEditText("01");
    receiptsWindow().ComboBox4->lineEdit()->selectAll();
    receiptsWindow().ComboBox4->setFocus();
    for (QChar c : QString("999"))
        QTest::keyClick(receiptsWindow().windowHandle(), c.toLatin1());
    QTest::mouseClick(receiptsWindow().BitBtn4, Qt::LeftButton);
    EXPECT_EQ(receiptsWindow().ComboBox3->currentText(), "100");
    EXPECT_EQ(receiptsWindow().ComboBox4->currentText(), "999");
    EXPECT_EQ(column(1), QStringList({"Болт", "Гайка"}));
    EXPECT_EQ(receiptsWindow().ComboBox3->count(), 5);
    dialogs().expectNothingShown();
}

// The checks of the grid's keys show a real box from inside the cell editor's key events: the box
// runs its own loop, the editor loses the focus to it and is destroyed meanwhile. The program
// must come through with the cell as the check leaves it, however the box is answered.
class ReceiptsWindowRealBoxes : public ReceiptsWindow,
                                public ::testing::WithParamInterface<RecordingDialogs::Answer>
{
protected:
    // Keys through the window, as the platform delivers a user's keys to the focus widget.
    void typeInWindow(const QString& text)
    {
        // A user's keys come apart in time: what each key set off (a box's focus going back to
        // the window) has happened before the next one.
        for (QChar c : text) {
            QTest::keyClick(receiptsWindow().windowHandle(), c.toLatin1());
            QTest::qWait(20);
        }
    }
    void clickCell(int column, int row)
    {
        const QRect cell = grid().visualRect(grid().model()->index(row - 1, column));
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, cell.center());
    }
};

TEST_P(ReceiptsWindowRealBoxes, OverAcceptanceFromTheCellEditor)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({});
    start();
    showActive();
    dialogs().useRealBoxes(GetParam());
    chooseStorekeeper(2);
    dialogs().expectNothingShown();
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickCell(4, 2);
        clickCell(4, 1);
        typeInWindow("99");
        dialogs().expectMessages({overAcceptance});
        EXPECT_EQ(grid().cell(4, 1), "");
        // The program goes on taking keys in the grid.
        typeInWindow("7");
        QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Return);
        EXPECT_EQ(grid().cell(4, 1), "7");
        grid().setCell(4, 1, "");
        dialogs().expectNothingShown();
    }
    EXPECT_EQ(dialogs().realBoxesAnswered(), 3);
}

TEST_P(ReceiptsWindowRealBoxes, StorekeeperCheckFromTheCellEditor)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    writeReceipts({});
    start();
    showActive();
    dialogs().useRealBoxes(GetParam());
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickCell(4, 2);
        clickCell(4, 1);
        // The first digit opens the cell editor, the second reaches the check from inside it
        // (and the digits typed may then pass the outstanding quantity).
        typeInWindow("55");
        const QStringList shown = dialogs().takeMessages();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.front(), keyWithoutStorekeeper);
        for (const QString& text : shown)
            EXPECT_TRUE(text == keyWithoutStorekeeper || text == overAcceptance)
                << text.toStdString();
        QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Escape);
        dialogs().takeMessages();
        grid().setCell(4, 1, "");
    }
    // The program goes on taking keys in the grid.
    chooseStorekeeper(0);
    dialogs().takeMessages();
    clickCell(4, 2);
    clickCell(4, 1);
    typeInWindow("7");
    QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Return);
    EXPECT_EQ(grid().cell(4, 1), "7");
    dialogs().expectNothingShown();
    EXPECT_GE(dialogs().realBoxesAnswered(), 3);
}

// Emptying the storekeeper box by typing asks for a storekeeper from the box's own signal,
// in the middle of its key handling.
TEST_P(ReceiptsWindowRealBoxes, StorekeeperBoxEmptiedByTyping)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}});
    writeReceipts({});
    start();
    showActive();
    dialogs().useRealBoxes(GetParam());
    receiptsWindow().ComboBox1->setFocus();
    typeInWindow("7");
    QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Backspace);
    dialogs().expectMessages({noStorekeeper});
    EXPECT_EQ(dialogs().realBoxesAnswered(), 1);
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "");
    typeInWindow("2");
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "2");
    dialogs().expectNothingShown();
}

// The question before typed quantities go, shown from the grid's Escape as a real box: staying
// keeps them and the window, "Нет" closes it.
TEST_P(ReceiptsWindowRealBoxes, QuestionBeforeEscapeDropsTheQuantities)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}});
    start();
    showActive();
    chooseStorekeeper(0);
    grid().setCell(4, 1, "3");
    dialogs().useRealBoxes(GetParam());
    grid().setFocus();

    dialogs().answerNextQuestion(SaveAnswer::Stay);
    QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Escape);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_TRUE(receiptsWindow().isVisible());
    EXPECT_EQ(grid().cell(4, 1), "3");

    dialogs().answerNextQuestion(SaveAnswer::Discard);
    grid().setFocus();
    QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Escape);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_FALSE(receiptsWindow().isVisible());
    EXPECT_EQ(grid().cell(4, 1), "");
    EXPECT_EQ(dialogs().realBoxesAnswered(), 2);
    EXPECT_FALSE(QFileInfo::exists(test.path("Prin.dbf")));
}

INSTANTIATE_TEST_SUITE_P(Answers, ReceiptsWindowRealBoxes,
                         ::testing::Values(RecordingDialogs::Answer::Enter,
                                           RecordingDialogs::Answer::Escape,
                                           RecordingDialogs::Answer::Click),
                         [](const auto& info) {
                             switch (info.param) {
                             case RecordingDialogs::Answer::Enter:
                                 return "Enter";
                             case RecordingDialogs::Answer::Escape:
                                 return "Escape";
                             case RecordingDialogs::Answer::Click:
                                 return "Click";
                             }
                             return "";
                         });

// Everything that would drop the worksheet's typed quantities, and how each shows that it went
// on: the window hidden, the worksheet reloaded or replaced, the program ended.
class DroppingTypedEntries : public ReceiptsWindow
{
public:
    enum Action
    {
        CloseButton,
        EscapeKey,
        TitleBarClose,
        StorekeeperChosen,
        StorekeeperTyped,
        AcceptedButton,
        SearchButton,
        MainWindowReceipts,
        ProgramEnd,
        ActionCount
    };
    static const char* nameOf(int action)
    {
        static const char* const names[ActionCount] = {
            "CloseButton",       "EscapeKey",          "TitleBarClose",
            "StorekeeperChosen", "StorekeeperTyped",   "AcceptedButton",
            "SearchButton",      "MainWindowReceipts", "ProgramEnd"};
        return names[action];
    }

protected:
    // The worksheet of two lines, or the accepted view of two receipts, with storekeeper 1
    // chosen; a mark in row 2 that every load and search writes over.
    void open(bool acceptedView = false)
    {
        writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
        if (acceptedView)
            writeReceipts({{"2", "5", "Болт", "20261220", "10", "2", "1"},
                           {"2", "7", "Гайка", "20261220", "20", "4", "1"}});
        start();
        showActive();
        chooseStorekeeper(0);
        if (acceptedView)
            QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
        grid().setCell(6, 2, "метка");
        dialogs().expectNothingShown();
    }

    void run(int action)
    {
        switch (Action(action)) {
        case CloseButton:
            QTest::mouseClick(receiptsWindow().BitBtn1, Qt::LeftButton);
            break;
        case EscapeKey:
            grid().setFocus();
            key(Qt::Key_Escape);
            break;
        case TitleBarClose:
            receiptsWindow().close();
            break;
        case StorekeeperChosen:
            chooseStorekeeper(2);
            break;
        case StorekeeperTyped:
            QTest::keyClicks(receiptsWindow().ComboBox1, "7");
            break;
        case AcceptedButton:
            QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
            break;
        case SearchButton:
            search("01", "6", "1000");
            break;
        case MainWindowReceipts:
            pressReceipts();
            break;
        case ProgramEnd:
            // The program's run loop, ended by closing the main window unless a check refuses.
            QTimer::singleShot(0, [this] {
                if (!mainWindow().close())
                    QCoreApplication::exit(1);
            });
            m_ended = QCoreApplication::exec() == 0;
            break;
        case ActionCount:
            break;
        }
    }

    bool wentOn(int action) const
    {
        const bool reloaded = receiptsWindow().StringGrid1->cell(6, 2) != "метка";
        switch (Action(action)) {
        case CloseButton:
        case EscapeKey:
        case TitleBarClose:
            return !receiptsWindow().isVisible();
        case StorekeeperChosen:
            return receiptsWindow().ComboBox1->currentText() == "3. Гольдина Ф.Ш." && reloaded;
        case StorekeeperTyped:
            return receiptsWindow().ComboBox1->currentText() == "1. Ардинова О.Т.7" && reloaded;
        case AcceptedButton:
            return receiptsWindow().AcceptedViewShown;
        case SearchButton:
            return receiptsWindow().StringGrid1->rowCount() == 2 &&
                   receiptsWindow().StringGrid1->cell(1, 1) == "Гайка";
        case MainWindowReceipts:
            return reloaded;
        case ProgramEnd:
            return m_ended;
        case ActionCount:
            break;
        }
        return false;
    }

    // The receipt records stored: storekeeper, product, accepted quantity.
    QStringList storedReceipts()
    {
        QStringList records;
        if (!QFileInfo::exists(test.path("Prin.dbf")))
            return records;
        store::TQuery query(test.session().storeEnvironment());
        query.Reopen("Select * from 'Prin.dbf'");
        for (int recNo = 1; recNo <= query.RecordCount(); ++recNo) {
            QStringList fields;
            for (const char* field : {"NKL", "NCHTO", "NKOL"})
                fields << store::toText(query.valueAt(recNo, field),
                                        test.session().locale.textFormat());
            records << fields.join(' ');
        }
        return records;
    }

    bool m_ended = false;
};

class DroppingTypedQuantities
    : public DroppingTypedEntries,
      public ::testing::WithParamInterface<std::tuple<int, platform::DialogServices::SaveAnswer>>
{};

TEST_P(DroppingTypedQuantities, AsksAndSavesDropsOrStays)
{
    const auto [action, answer] = GetParam();
    open();
    grid().setCell(4, 1, "3");
    dialogs().answerNextQuestion(answer);
    run(action);
    dialogs().expectQuestions({unsavedEntries});
    switch (answer) {
    case SaveAnswer::Save:
        // Stored as the storekeeper they were typed under, also when another was chosen.
        dialogs().expectMessages({saved});
        EXPECT_EQ(storedReceipts(), QStringList{"1 Болт 3"});
        EXPECT_TRUE(wentOn(action));
        break;
    case SaveAnswer::Discard:
        EXPECT_EQ(storedReceipts(), QStringList());
        EXPECT_TRUE(wentOn(action));
        // Hidden, the window keeps its worksheet but not the quantities.
        if (action == TitleBarClose) {
            EXPECT_EQ(grid().cell(4, 1), "");
        }
        break;
    case SaveAnswer::Stay:
        EXPECT_FALSE(wentOn(action));
        EXPECT_TRUE(receiptsWindow().isVisible());
        EXPECT_EQ(grid().cell(4, 1), "3");
        EXPECT_EQ(grid().cell(6, 2), "метка");
        EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "1. Ардинова О.Т.");
        EXPECT_FALSE(receiptsWindow().AcceptedViewShown);
        EXPECT_EQ(storedReceipts(), QStringList());
        // Nothing typed, nothing asked.
        grid().setCell(4, 1, "");
        run(action);
        dialogs().expectNothingShown();
        EXPECT_TRUE(wentOn(action));
        break;
    }
    dialogs().expectNothingShown();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, DroppingTypedQuantities,
    ::testing::Combine(::testing::Range(0, int(DroppingTypedEntries::ActionCount)),
                       ::testing::Values(SaveAnswer::Save, SaveAnswer::Discard, SaveAnswer::Stay)),
    [](const auto& info) {
        const SaveAnswer answer = std::get<1>(info.param);
        const char* answered = answer == SaveAnswer::Save      ? "Save"
                               : answer == SaveAnswer::Discard ? "Discard"
                                                               : "Stay";
        return std::string(DroppingTypedEntries::nameOf(std::get<0>(info.param))) + "_" + answered;
    });

// The accepted view holds stored quantities: leaving it asks nothing, the worksheet does.
TEST_F(DroppingTypedEntries, AcceptedViewHoldsNothingToAskAbout)
{
    open(true);
    for (const Action action : {StorekeeperChosen, MainWindowReceipts, CloseButton}) {
        SCOPED_TRACE(nameOf(action));
        showActive();
        QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
        grid().setCell(6, 2, "метка");
        ASSERT_EQ(grid().cell(4, 1), "2");
        run(action);
        dialogs().expectNothingShown();
        EXPECT_TRUE(wentOn(action));
    }
    showActive();
    grid().setCell(4, 1, "2");
    dialogs().answerNextQuestion(SaveAnswer::Stay);
    run(EscapeKey);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_TRUE(receiptsWindow().isVisible());
}

// A typed date counts as typed until the save stores it with its row's quantity; dropped, the
// cell gets back the date it had.
TEST_F(DroppingTypedEntries, TypedDatesCountUntilStored)
{
    open();
    platform::MaskEdit& editor = *receiptsWindow().MaskEdit1;
    auto typeDate = [&](int row) {
        grid().setFocus();
        grid().setCurrentCell(2, row);
        editor.setCursorPosition(0);
        type("25122026");
        grid().setFocus();
        ASSERT_EQ(grid().cell(2, row), "25.12.2026");
    };

    typeDate(1);
    grid().setCell(4, 1, "3");
    QTest::mouseClick(receiptsWindow().BitBtn2, Qt::LeftButton);
    dialogs().expectMessages({saved});
    run(EscapeKey);
    dialogs().expectNothingShown();
    EXPECT_FALSE(receiptsWindow().isVisible());

    showActive();
    typeDate(2);
    dialogs().answerNextQuestion(SaveAnswer::Stay);
    run(EscapeKey);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(grid().cell(2, 2), "25.12.2026");
    dialogs().answerNextQuestion(SaveAnswer::Discard);
    run(TitleBarClose);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_FALSE(receiptsWindow().isVisible());
    EXPECT_EQ(grid().cell(2, 2), today);
    dialogs().expectNothingShown();
}

// A date typed before any storekeeper is chosen: "Да" on choosing the first one cannot save
// (the save asks for a storekeeper first), so the window stays with the date as typed.
TEST_F(DroppingTypedEntries, ATypedDateStaysWhenYesCannotSave)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}});
    start();
    showActive();
    grid().setFocus();
    grid().setCurrentCell(2, 1);
    receiptsWindow().MaskEdit1->setCursorPosition(0);
    type("20122026");
    grid().setFocus();
    ASSERT_EQ(grid().cell(2, 1), "20.12.2026");

    dialogs().answerNextQuestion(SaveAnswer::Save);
    chooseStorekeeper(0);
    dialogs().expectShown({{RecordingDialogs::Kind::Question, unsavedEntries},
                           {RecordingDialogs::Kind::Message, noStorekeeper}});
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "");
    EXPECT_EQ(grid().cell(2, 1), "20.12.2026");
    EXPECT_EQ(storedReceipts(), QStringList());
}

// "Да" saves as "Сохранить" does, which first asks for a storekeeper: without one the window
// stays with everything as it was, the storekeeper box included.
TEST_F(DroppingTypedEntries, SaveWithoutAStorekeeperStays)
{
    writeWaybills({{"01", "Болт", "10", "5", "1"}, {"01", "Гайка", "20", "7", "1"}});
    start();
    showActive();
    QTest::mouseClick(receiptsWindow().CheckBox1, Qt::LeftButton);
    ASSERT_EQ(column(4), QStringList({"10", "20"}));
    grid().setCell(6, 2, "метка");

    dialogs().answerNextQuestion(SaveAnswer::Save);
    QTest::mouseClick(receiptsWindow().BitBtn1, Qt::LeftButton);
    dialogs().expectShown({{RecordingDialogs::Kind::Question, unsavedEntries},
                           {RecordingDialogs::Kind::Message, noStorekeeper}});
    EXPECT_TRUE(receiptsWindow().isVisible());

    dialogs().answerNextQuestion(SaveAnswer::Save);
    chooseStorekeeper(1);
    dialogs().expectShown({{RecordingDialogs::Kind::Question, unsavedEntries},
                           {RecordingDialogs::Kind::Message, noStorekeeper}});
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "");
    EXPECT_EQ(column(4), QStringList({"10", "20"}));
    EXPECT_EQ(grid().cell(6, 2), "метка");
    EXPECT_EQ(storedReceipts(), QStringList());

    dialogs().answerNextQuestion(SaveAnswer::Discard);
    chooseStorekeeper(1);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(receiptsWindow().ComboBox1->currentText(), "2. Бранцева Р.Г.");
    EXPECT_EQ(column(4), QStringList({"", ""}));
    EXPECT_EQ(grid().cell(6, 2), "01");
}
