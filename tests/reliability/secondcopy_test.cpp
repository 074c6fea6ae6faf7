// A second copy of the program, as a live process on the same folder, met through the windows:
// a table lock it holds while the storekeeper saves (from "Сохранить" or from the question on
// closing), and a waybill line it accepts after this copy loaded the worksheet.
#include "app/startup.h"
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/tables.h"
#include "tests/shell/mainwindowfixture.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using testsupport::fileBytes;
using testsupport::TableBuilder;

namespace {

const QString saved = QStringLiteral("Данные сохранены на диск.");
const QString unsavedEntries = QStringLiteral("Введённые данные не сохранены. Сохранить?");

std::unique_ptr<QProcess> startSaver(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(SKLAD_SAVER), args);
    EXPECT_TRUE(p->waitForStarted(30000));
    return p;
}

class SecondCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TableBuilder catalogue(store::tables::catalogFile);
        catalogue.field("NCHTO", 'C', 50).field("OCN", 'N', 12, 2).field("CHTO", 'C', 18);
        catalogue.field("VES", 'N', 10, 3).field("EI", 'C', 2).field("CI", 'C', 2);
        catalogue.field("KZK", 'C', 6);
        for (const char* name : {"Изделие 1", "Изделие 2"})
            catalogue.record({name, "12.50", "8000001", "1.250", "01", "03", "123456"});
        catalogue.write(test.folder());
        testsupport::waybillTable()
            .record({"5", "Изделие 1", "10", "01", "12.50"})
            .record({"6", "Изделие 2", "8", "01", "12.50"})
            .write(test.folder());
        store::TQuery query(test.session().storeEnvironment());
        store::createTable(query, store::tables::balanceCreateName, store::tables::balanceColumns);
        store::createTable(query, store::tables::receiptCreateName, store::tables::receiptColumns);
        createWindows(test.session());
        Form1->show();
    }
    void TearDown() override
    {
        destroyWindows();
        store::setLockWaiting(savedWaiting);
        store::setSaveBatching(savedBatching);
    }

    // The stored receipts as "NKL|NAKL|NCHTO|NKOL".
    QStringList receipts()
    {
        store::DbfTable t(test.path(store::tables::receiptFile));
        const store::TextFormat format = test.session().locale.textFormat();
        QStringList out;
        t.forEachLive([&](qint64, QByteArrayView record) {
            QStringList fields;
            for (const char* name : {"NKL", "NAKL", "NCHTO", "NKOL"})
                fields << store::toText(t.fieldValue(record, t.fieldIndex(QLatin1String(name))),
                                        format);
            out << fields.join(QLatin1Char('|'));
        });
        return out;
    }

    TestSession test;
    const store::LockWaiting savedWaiting = store::lockWaiting();
    const store::SaveBatching savedBatching = store::saveBatching();
};

TEST_F(SecondCopy, ASaveWaitsForItsLockABoundedTimeWhileTheWindowGoesOnThenSaysTheTableIsBusy)
{
    const QString path = test.path(store::tables::balanceFile);
    // The other copy lets go after 20 s, long after this save has given up.
    const auto holder = startSaver({"hold", test.folder(), store::tables::balanceFile, "20"});
    ASSERT_TRUE(holder->waitForReadyRead(30000));
    ASSERT_EQ(holder->readLine().trimmed(), QByteArray("held"));
    const QByteArray before = fileBytes(path);
    store::LockWaiting waiting = store::lockWaiting();
    waiting.limitMilliseconds = 1500;
    store::setLockWaiting(waiting);

    Form1->StringGrid1->setCell(0, 0, "0001");
    Form1->StringGrid1->setCell(4, 0, "5");
    Form1->StringGrid1->setCell(5, 0, "1");
    // While the save waits, the event loop runs (timers, painting) and the table reads; the
    // window is not closed under the save.
    int ticks = 0;
    qint64 readMeanwhile = -1;
    bool closedMeanwhile = true;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 1)
            readMeanwhile = store::DbfTable(path).recordSlots();
        if (ticks == 2)
            closedMeanwhile = Form1->close();
    });
    timer.start(20);
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    timer.stop();

    EXPECT_EQ(test.dialogs().takeError(),
              QStringLiteral("Таблица %1 занята: в неё сейчас записывает другая копия "
                             "программы. Ничего не записано; повторите сохранение.")
                  .arg(QDir::toNativeSeparators(path)));
    test.dialogs().expectNothingShown();
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(readMeanwhile, 0);
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(fileBytes(path), before);
    for (const auto& [column, text] : {std::pair{0, "0001"}, {4, "5"}, {5, "1"}})
        EXPECT_EQ(Form1->StringGrid1->cell(column, 0), QString::fromUtf8(text));

    holder->kill();
    holder->waitForFinished(30000);
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    test.dialogs().expectMessages({saved});
}

// Closing with a row typed, "Да" to the question: the save meets the lock the other copy holds
// and gives up, so the program stays with the row; once the other copy has let go, "Да" stores
// the row and the program ends.
TEST_F(SecondCopy, YesToTheQuestionOnClosingEndsOnlyOnceTheSaveHasStoredTheRow)
{
    const QString path = test.path(store::tables::balanceFile);
    const auto holder = startSaver({"hold", test.folder(), store::tables::balanceFile, "20"});
    ASSERT_TRUE(holder->waitForReadyRead(30000));
    ASSERT_EQ(holder->readLine().trimmed(), QByteArray("held"));
    store::LockWaiting waiting = store::lockWaiting();
    waiting.limitMilliseconds = 1500;
    store::setLockWaiting(waiting);
    Form1->StringGrid1->setCell(0, 0, "0001");
    Form1->StringGrid1->setCell(4, 0, "5");
    Form1->StringGrid1->setCell(5, 0, "1");
    const auto yesOnClosing = [&] {
        test.dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Save);
        const bool ended = endsTheProgram([] { Form1->close(); });
        test.dialogs().expectQuestions({unsavedEntries});
        return ended;
    };

    EXPECT_FALSE(yesOnClosing());
    EXPECT_TRUE(test.dialogs().takeError().startsWith(QStringLiteral("Таблица ")));
    EXPECT_EQ(store::DbfTable(path).recordSlots(), 0);
    EXPECT_TRUE(Form1->isVisible());

    holder->kill();
    holder->waitForFinished(30000);
    EXPECT_TRUE(yesOnClosing());
    test.dialogs().expectMessages({saved});
    EXPECT_EQ(store::DbfTable(path).recordSlots(), 1);
}

// Both copies loaded the worksheet with 10 outstanding on waybill 5; the other one saves 4
// first. This copy's 10 no longer fit and are refused with what is left; its row of waybill 6
// is stored as usual; then 6 fit exactly.
TEST_F(SecondCopy, AWaybillLineIsNeverAcceptedBeyondWhatWasHandedOver)
{
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    platform::TextGrid& grid = *Form5->StringGrid1;
    ASSERT_EQ(grid.cell(0, 1), QStringLiteral("5"));
    ASSERT_EQ(grid.cell(3, 1), QStringLiteral("10"));
    ASSERT_EQ(grid.cell(3, 2), QStringLiteral("8"));
    Form5->ComboBox1->setCurrentIndex(1);
    grid.setCell(4, 1, QStringLiteral("10"));
    grid.setCell(4, 2, QStringLiteral("3"));

    const auto other = startSaver({"accept", test.folder(), "5", "Изделие 1", "10", "4"});
    ASSERT_TRUE(other->waitForFinished(60000));
    ASSERT_EQ(other->readAllStandardOutput().trimmed(), QByteArray("message: ") + saved.toUtf8());

    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    test.dialogs().expectMessages({QStringLiteral("Вы не можете принимать больше сдаваемого "
                                                  "кол-ва\nНакладная № 5, «Изделие 1»: ещё не "
                                                  "принято 6"),
                                   saved});
    EXPECT_EQ(receipts(), QStringList({"1|5|Изделие 1|4", "2|6|Изделие 2|3"}));
    EXPECT_EQ(grid.cell(3, 1), QStringLiteral("6"));
    EXPECT_EQ(grid.cell(4, 1), QStringLiteral("10"));
    EXPECT_EQ(grid.cell(3, 2), QStringLiteral("5"));
    EXPECT_EQ(grid.cell(4, 2), QString());

    grid.setCell(4, 1, QStringLiteral("6"));
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    test.dialogs().expectMessages({saved});
    EXPECT_EQ(receipts(), QStringList({"1|5|Изделие 1|4", "2|6|Изделие 2|3", "2|5|Изделие 1|6"}));
    EXPECT_EQ(grid.cell(3, 1), QStringLiteral("0"));
}

// Both copies work for storekeeper 1 and the other has already accepted 4 of waybill 5 and 2 of
// waybill 6. Each row is a batch of its own here, as the rows of a long save fall into batches.
// While this copy's message on the first row waits, between the batches, the other copy accepts
// 3 more of waybill 6 into the receipt record this copy's save read when it began (same product,
// waybill, date and storekeeper: its quantity raised in place, no record added). Counted again
// under the lock, that record is read as it now stands, so the second row's 6 are refused with
// what is left, instead of raising the record to 11 of the 8 handed over.
TEST_F(SecondCopy, AReceiptTheOtherCopyRaisedInPlaceIsCountedAgainUnderTheLock)
{
    store::setSaveBatching({.rows = 1});
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    platform::TextGrid& grid = *Form5->StringGrid1;
    Form5->ComboBox1->setCurrentIndex(0);
    ASSERT_EQ(grid.cell(3, 1), QStringLiteral("10"));
    ASSERT_EQ(grid.cell(0, 2), QStringLiteral("6"));
    ASSERT_EQ(grid.cell(3, 2), QStringLiteral("8"));
    const auto otherAccepts = [&](const char* waybill, const char* product, const char* outstanding,
                                  const char* accepted) {
        const auto other =
            startSaver({"accept", test.folder(), waybill, product, outstanding, accepted});
        ASSERT_TRUE(other->waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(other->readAllStandardOutput().trimmed()),
                  QStringLiteral("message: ") + saved);
    };
    otherAccepts("5", "Изделие 1", "10", "4");
    otherAccepts("6", "Изделие 2", "8", "2");
    ASSERT_EQ(receipts(), QStringList({"1|5|Изделие 1|4", "1|6|Изделие 2|2"}));
    grid.setCell(4, 1, QStringLiteral("10"));
    grid.setCell(4, 2, QStringLiteral("6"));

    int boxes = 0;
    test.dialogs().useRealBoxes();
    test.dialogs().setBoxAnswerer([&](QWidget* box, RecordingDialogs::Answer, const QString&) {
        if (++boxes == 1) {
            otherAccepts("6", "Изделие 2", "6", "3");
            EXPECT_EQ(receipts(), QStringList({"1|5|Изделие 1|4", "1|6|Изделие 2|5"}));
        }
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    });
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);

    test.dialogs().expectMessages({QStringLiteral("Вы не можете принимать больше сдаваемого "
                                                  "кол-ва\nНакладная № 5, «Изделие 1»: ещё не "
                                                  "принято 6"),
                                   QStringLiteral("Вы не можете принимать больше сдаваемого "
                                                  "кол-ва\nНакладная № 6, «Изделие 2»: ещё не "
                                                  "принято 3")});
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(receipts(), QStringList({"1|5|Изделие 1|4", "1|6|Изделие 2|5"}));
    EXPECT_EQ(grid.cell(3, 2), QStringLiteral("3"));
    EXPECT_EQ(grid.cell(4, 2), QStringLiteral("6"));
}

// Two waybills hand over one product; this copy accepts from waybill 5, the other copy, for the
// same storekeeper on the same day, from waybill 6. Each acceptance stays with its own waybill:
// the other copy's does not take this copy's record over, so waybill 5 never gets back what was
// accepted from it and is never accepted beyond its 10.
TEST_F(SecondCopy, AcceptancesFromTwoWaybillsOfOneProductStayWithTheirWaybills)
{
    testsupport::waybillTable()
        .record({"5", "Изделие 1", "10", "01", "12.50"})
        .record({"6", "Изделие 1", "8", "01", "12.50"})
        .write(test.folder());
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    platform::TextGrid& grid = *Form5->StringGrid1;
    Form5->ComboBox1->setCurrentIndex(0);
    grid.setCell(4, 1, QStringLiteral("4"));
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    test.dialogs().expectMessages({saved});

    const auto other = startSaver({"accept", test.folder(), "6", "Изделие 1", "8", "3"});
    ASSERT_TRUE(other->waitForFinished(60000));
    ASSERT_EQ(other->readAllStandardOutput().trimmed(), QByteArray("message: ") + saved.toUtf8());
    EXPECT_EQ(receipts(), QStringList({"1|5|Изделие 1|4", "1|6|Изделие 1|3"}));

    grid.setCell(4, 1, QStringLiteral("7"));
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    test.dialogs().expectMessages({QStringLiteral("Вы не можете принимать больше сдаваемого "
                                                  "кол-ва\nНакладная № 5, «Изделие 1»: ещё не "
                                                  "принято 6")});
    grid.setCell(4, 1, QStringLiteral("6"));
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    test.dialogs().expectMessages({saved});
    EXPECT_EQ(receipts(), QStringList({"1|5|Изделие 1|10", "1|6|Изделие 1|3"}));

    Form5->ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(grid.cell(3, 1), QStringLiteral("0"));
    EXPECT_EQ(grid.cell(3, 2), QStringLiteral("5"));
}

} // namespace
