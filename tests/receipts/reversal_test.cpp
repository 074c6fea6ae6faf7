// The reversal of a receipt from the accepted view: the dialog, the record lowered or deleted
// with its journal record, the worksheet owing the quantity again, and the reversals refused
// with nothing changed.

#include "receipts/reversal.h"
#include "receipts/reversaldialog.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"
#include "tests/receipts/receiptswindows.h"
#include "tests/support/independentreaders.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString changedMessage =
    QStringLiteral("Приёмка изменена на другом рабочем месте. Обновите список («Принято»).");

class Reversal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::catalogueTable().record({"Болт", {}, "1.00"}).write(test.folder());
        // A waybill line: NAKL, NCHTO, KOL, CI, OCN.
        testsupport::waybillTable()
            .record({"5", "Болт", "10", "01", "10"})
            .record({"7", "Гайка", "20", "01", "2"})
            .write(test.folder());
        // A receipt: NKL, NAKL, NCHTO, DOST, KOL, NKOL, CI.
        testsupport::receiptTable()
            .record({"1", "5", "Болт", "20261220", "10", "3", "1"})
            .record({"2", "5", "Болт", "20261221", "10", "4", "1"})
            .record({"1", "7", "Гайка", "20261222", "20", "6", "1"})
            .write(test.folder());
        windows = std::make_unique<ReceiptsWindows>(test.session());
        mainWindow().show();
        // "Приход" of the main window: the worksheet, shown.
        QTest::mouseClick(mainWindow().BitBtn6, Qt::LeftButton);
        dialogs().expectNothingShown();
    }
    void TearDown() override { windows.reset(); }

    RecordingDialogs& dialogs() { return test.dialogs(); }
    TForm1& mainWindow() const { return windows->mainWindow.window(); }
    TForm5& receiptsWindow() const { return *windows->receipts; }
    platform::TextGrid& grid() const { return *receiptsWindow().StringGrid1; }
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 1; r < grid().rowCount(); ++r)
            texts << grid().cell(c, r);
        return texts;
    }
    void showAccepted()
    {
        QTest::mouseClick(receiptsWindow().BitBtn3, Qt::LeftButton);
        dialogs().expectNothingShown();
    }
    // The reversal dialog answered with this quantity (none: the default) and reason.
    void answerDialog(std::optional<int> quantity, const QString& reason)
    {
        dialogs().setModalHandler([=](QWidget* window) {
            auto* dialog = qobject_cast<receipts::ReversalDialog*>(window);
            ASSERT_TRUE(dialog);
            if (quantity)
                dialog->QuantityBox->setValue(*quantity);
            dialog->ReasonEdit->setText(reason);
            QTest::mouseClick(dialog->ReverseButton, Qt::LeftButton);
        });
    }
    QJsonArray receipts() const { return testsupport::dbfreadRecords(test.path("Prin.dbf")); }
    QJsonArray journal() const { return testsupport::dbfreadRecords(test.path("JOURNAL.DBF")); }

    TestSession test;
    std::unique_ptr<ReceiptsWindows> windows;
};

// Part of a receipt, then the rest: the record lowered and then deleted, each with its journal
// record, the view showing what is left with the product's new money value, and the worksheet
// owing the quantities again.
TEST_F(Reversal, OfPartThenOfTheWholeLowersThenDeletesTheRecordAndJournalsBoth)
{
    EXPECT_EQ(column(3), QStringList({"3", "14"})) << "10 - 3 - 4 and 20 - 6 outstanding";
    showAccepted();
    EXPECT_EQ(column(7), QStringList({"70", "70", "12"}));

    // The dialog: the receipt, the whole quantity at first, at most the whole, and "Сторно"
    // only with a reason that is more than blanks.
    grid().setCurrentCell(0, 1);
    dialogs().setModalHandler([](QWidget* window) {
        auto* dialog = qobject_cast<receipts::ReversalDialog*>(window);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->QuantityBox->value(), 3);
        EXPECT_EQ(dialog->QuantityBox->maximum(), 3);
        EXPECT_EQ(dialog->QuantityBox->minimum(), 1);
        for (const char* text : {"№ 5", "«Болт»", "20.12.2026", "1. ", "Принято: 3"})
            EXPECT_TRUE(dialog->ReceiptLabel->text().contains(QString::fromUtf8(text))) << text;
        EXPECT_FALSE(dialog->ReverseButton->isEnabled());
        QTest::keyClicks(dialog->ReasonEdit, "   ");
        EXPECT_FALSE(dialog->ReverseButton->isEnabled());
        QTest::keyClick(dialog->ReasonEdit, Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible()) << "Enter without a reason does not reverse";
        dialog->ReasonEdit->setText("Ошибка ввода");
        EXPECT_TRUE(dialog->ReverseButton->isEnabled());
        dialog->QuantityBox->setValue(2);
        QTest::mouseClick(dialog->ReverseButton, Qt::LeftButton);
    });
    receiptsWindow().ReversalClick();
    dialogs().expectMessages({"Сторно выполнено: принято было 3, стало 1."});
    EXPECT_EQ(column(4), QStringList({"1", "4", "6"}));
    EXPECT_EQ(column(7), QStringList({"50", "50", "12"}));
    EXPECT_EQ(grid().currentRow(), 1);
    QJsonArray stored = receipts();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].toObject()["NKOL"].toDouble(), 1);
    QJsonArray records = journal();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject first = records[0].toObject();
    EXPECT_EQ(first["OPER"].toString(), "сторно");
    EXPECT_EQ(first["TABL"].toString(), "Prin.dbf");
    EXPECT_EQ(first["NKL"].toString(), "1");
    EXPECT_EQ(first["NAKL"].toString(), "5");
    EXPECT_EQ(first["NCHTO"].toString(), "Болт");
    EXPECT_EQ(first["DOST"].toString(), "2026-12-20");
    EXPECT_EQ(first["KOLDO"].toDouble(), 3);
    EXPECT_EQ(first["KOLPOSLE"].toDouble(), 1);
    EXPECT_EQ(first["PRICH"].toString(), "Ошибка ввода");

    // The rest of it, the default: the record goes, and its row with it.
    answerDialog(std::nullopt, "Возврат в цех");
    receiptsWindow().ReversalClick();
    dialogs().expectMessages({"Сторно выполнено: принято было 1, стало 0."});
    EXPECT_EQ(column(4), QStringList({"4", "6"}));
    EXPECT_EQ(column(7), QStringList({"40", "12"}));
    stored = receipts();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject()["DOST"].toString(), "2026-12-21");
    records = journal();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].toObject()["KOLDO"].toDouble(), 1);
    EXPECT_EQ(records[1].toObject()["KOLPOSLE"].toDouble(), 0);
    EXPECT_EQ(records[1].toObject()["PRICH"].toString(), "Возврат в цех");

    // The worksheet owes the bolts taken back again.
    receiptsWindow().ComboBox1->setCurrentIndex(0);
    dialogs().expectNothingShown();
    EXPECT_EQ(column(3), QStringList({"6", "14"}));
}

// Refused reversals say why and leave the receipt table and the journal as they were: no
// reason, more than was accepted, and a receipt that another copy of the program changed
// between the view and the reversal.
TEST_F(Reversal, RefusedReversalsChangeNothing)
{
    struct Case
    {
        const char* what;
        qint64 quantity;
        QString reason;
        std::function<void(const QString& folder)> meanwhile;
        QString message;
    };
    const auto acceptInAnotherCopy = [](const QString& folder) {
        // Another copy accepts 2 more of the Гайка receipt of today.
        QProcess saver;
        saver.start(SKLAD_SAVER, {"accept", folder, "7", "Гайка", "14", "2"});
        ASSERT_TRUE(saver.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(saver.readAllStandardOutput()).trimmed(),
                  "message: Данные сохранены на диск.");
    };
    const Case cases[] = {
        {"no reason", 2, "  ", {}, "Укажите причину сторно."},
        {"more than accepted",
         7,
         "Ошибка",
         {},
         "Сторно не выполнено: можно сторнировать от 1 до 6, принятого по приёмке."},
        {"none",
         0,
         "Ошибка",
         {},
         "Сторно не выполнено: можно сторнировать от 1 до 6, принятого по приёмке."},
        {"changed by another copy", 6, "Ошибка", acceptInAnotherCopy, changedMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showAccepted();
        const std::optional<receipts::ShownReceipt> receipt =
            receipts::ShownReceipt::ofRow(grid(), 3);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->accepted, "6");
        if (c.meanwhile)
            c.meanwhile(test.folder());
        const QByteArray before = testsupport::fileBytes(test.path("Prin.dbf"));
        // The other copy's save has its own journal record; the reversal adds none.
        const QJsonArray journalBefore = journal();
        const receipts::ReversalResult result =
            receipts::reverseReceipt({*mainWindow().Query1, *mainWindow().Table1,
                                      [this](const QString& name, const QString& columns) {
                                          receiptsWindow().CreateTable(name, columns);
                                      }},
                                     test.session(), *receipt, {c.quantity, c.reason});
        EXPECT_FALSE(result.reversed);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(testsupport::fileBytes(test.path("Prin.dbf")), before);
        EXPECT_EQ(journal(), journalBefore);
    }
}

// Delete on a receipt row asks first, as a real box whose Enter answers "Отмена"; "Сторно"
// goes on to the dialog. On the worksheet Delete asks nothing.
TEST_F(Reversal, DeleteAsksFirstAndEnterCancels)
{
    receiptsWindow().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&receiptsWindow()));
    receiptsWindow().ComboBox1->setCurrentIndex(0);
    grid().setCurrentCell(0, 1);
    grid().setFocus();
    QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Delete);
    dialogs().expectNothingShown();

    showAccepted();
    grid().setCurrentCell(0, 2);
    grid().setFocus();
    const QByteArray before = testsupport::fileBytes(test.path("Prin.dbf"));
    const QString question = "Сторнировать приёмку «Болт» по накладной 5 от 21.12.2026?";
    dialogs().useRealBoxes(RecordingDialogs::Answer::Enter);
    dialogs().answerNextConfirm(false);
    QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Delete);
    dialogs().expectConfirms({question});
    EXPECT_EQ(dialogs().realBoxesAnswered(), 1);
    EXPECT_TRUE(dialogs().modalWindows().empty());

    dialogs().useRealBoxes(RecordingDialogs::Answer::Click);
    dialogs().answerNextConfirm(true); // clicks the box's "Сторно"
    bool dialogShown = false;
    dialogs().setModalHandler([&](QWidget* window) {
        dialogShown = qobject_cast<receipts::ReversalDialog*>(window) != nullptr;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    grid().setFocus();
    QTest::keyClick(receiptsWindow().windowHandle(), Qt::Key_Delete);
    dialogs().expectConfirms({question});
    EXPECT_EQ(dialogs().realBoxesAnswered(), 2);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(testsupport::fileBytes(test.path("Prin.dbf")), before);
    EXPECT_FALSE(QFileInfo::exists(test.path("JOURNAL.DBF")));
}

} // namespace
