// The receipts window on the xcb platform, with real mouse and keys: the grid's key checks show
// real message boxes, answered with real keys and clicks from inside their own loops, the date
// editor writes each row's own date, Esc asks before typed quantities go, and the search boxes
// take typed text.

#include "app/startup.h"
#include "platform/textgrid.h"
#include "receipts/tform5.h"
#include "shell/tform1.h"
#include "tests/support/independentreaders.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"
#include "tests/xcb/xinput.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <gtest/gtest.h>

using testsupport::TableBuilder;

namespace {

const QString keyWithoutStorekeeper =
    QStringLiteral("Вы не можете принимать товар без выбора кладовщика!");
const QString overAcceptance = QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва");
const QString saved = QStringLiteral("Данные сохранены на диск.");
const QString unsavedEntries = QStringLiteral("Введённые данные не сохранены. Сохранить?");

// The receipt table as Debian's dbfread reads it: "NCHTO DOST" per record, DOST as yyyy-mm-dd.
QStringList receiptDates(const QString& path)
{
    QProcess p;
    p.start(testsupport::systemPython(),
            {QStringLiteral("-c"),
             QStringLiteral("import dbfread, sys\n"
                            "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
                            "    print(r['NCHTO'], r['DOST'].isoformat())\n"),
             path});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0)
        << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

using Answer = RecordingDialogs::Answer;

class ReceiptsXcb : public ::testing::TestWithParam<Answer>
{
protected:
    void SetUp() override
    {
        if (const QString missing = xinput::missingServer(); !missing.isEmpty())
            GTEST_SKIP() << "no X server for the real-event tests: " << missing.toStdString();
        testsupport::catalogueTable().record({"Болт", {}, "1.00"}).write(test.folder());
        testsupport::waybillTable()
            .record({"100", "Болт", "10", "01", "1"})
            .record({"999", "Гайка", "20", "01", "1"})
            .record({"1000", "Шайба", "30", "01", "1"})
            .write(test.folder());
        createWindows(test.session());
        Form1->show();
        Form1->activateWindow();
        ASSERT_TRUE(xinput::waitFor([] { return Form1->isActiveWindow(); }));
        xinput::clickCentre(Form1->BitBtn6);
        ASSERT_TRUE(xinput::waitFor([] { return Form5->isVisible(); }));
        Form5->activateWindow();
        ASSERT_TRUE(xinput::waitFor([] { return Form5->isActiveWindow(); }));
        xinput::settle();
        test.dialogs().expectNothingShown();
        // Boxes are answered by real input, once they have come up.
        test.dialogs().useRealBoxes(GetParam());
        // The input is sent from outside while the box's own loop waits for it, as a user's is.
        test.dialogs().setBoxAnswerer([](QWidget* box, Answer answer, const QString& caption) {
            if (answer == Answer::Click) {
                for (QAbstractButton* button : static_cast<QMessageBox*>(box)->buttons()) {
                    if (button->text() == caption)
                        xinput::clickLater(button, button->rect().center());
                }
                return;
            }
            xinput::keysLater(
                {answer == Answer::Enter ? QStringLiteral("Return") : QStringLiteral("Escape")});
        });
    }
    void TearDown() override { destroyWindows(); }

    RecordingDialogs& dialogs() { return test.dialogs(); }
    static platform::TextGrid* grid() { return Form5->StringGrid1; }
    static void clickCell(int column, int row)
    {
        xinput::click(grid(), grid()->cellRect(column, row).center());
    }

    TestSession test;
};

// Storekeeper 3, a line accepted and saved twice, then more than the outstanding quantity
// typed into the first line: the box comes, is answered, and the program goes on.
TEST_P(ReceiptsXcb, OverAcceptanceAfterTwoSaves)
{
    Form5->ComboBox1->setCurrentIndex(2);
    xinput::settle();
    dialogs().expectNothingShown();
    clickCell(4, 2);
    xinput::type(QStringLiteral("2"));
    xinput::keys({QStringLiteral("Return")});
    xinput::clickCentre(Form5->BitBtn2);
    xinput::clickCentre(Form5->BitBtn2);
    dialogs().takeMessages();
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickCell(4, 1);
        xinput::type(QStringLiteral("99"));
        EXPECT_TRUE(xinput::waitFor([&] { return dialogs().realBoxesAnswered() > attempt; }));
        xinput::settle(300);
        EXPECT_EQ(dialogs().takeMessages(), QStringList{overAcceptance});
        EXPECT_EQ(grid()->cell(4, 1), "");
        clickCell(4, 3);
    }
    // Still taking keys: 7 of the outstanding 10.
    clickCell(4, 1);
    xinput::type(QStringLiteral("7"));
    xinput::keys({QStringLiteral("Return")});
    EXPECT_EQ(grid()->cell(4, 1), "7");
    dialogs().expectNothingShown();
}

// A letter typed as the accepted quantity is reported once; the key that answers the report
// (its release reaches the grid) does not bring the report back.
TEST_P(ReceiptsXcb, ALetterInTheAcceptedCellIsReportedOnce)
{
    Form5->ComboBox1->setCurrentIndex(0);
    xinput::settle();
    dialogs().expectNothingShown();
    clickCell(4, 1);
    xinput::type(QStringLiteral("a"));
    EXPECT_TRUE(xinput::waitFor([&] { return dialogs().realBoxesAnswered() >= 1; }));
    xinput::settle(800);
    EXPECT_EQ(dialogs().realBoxesAnswered(), 1);
    EXPECT_EQ(dialogs().takeErrors().size(), 1);
    dialogs().takeMessages();
    EXPECT_TRUE(Form5->isVisible());
}

TEST_P(ReceiptsXcb, StorekeeperCheckAnsweredThreeTimes)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickCell(4, 1 + attempt);
        xinput::type(QStringLiteral("5"));
        EXPECT_TRUE(xinput::waitFor([&] { return dialogs().realBoxesAnswered() > attempt; }));
        xinput::settle(300);
        const QStringList shown = dialogs().takeMessages();
        ASSERT_FALSE(shown.isEmpty());
        for (const QString& text : shown)
            EXPECT_EQ(text, keyWithoutStorekeeper);
        xinput::keys({QStringLiteral("Escape")});
        dialogs().takeMessages();
    }
    EXPECT_TRUE(Form5->isVisible());
}

class DateEditorXcb : public ReceiptsXcb
{};

// A date typed on row 1, then row 2's date cell clicked and left untouched: row 2 keeps its own
// date, and the save stores each row's own date.
TEST_P(DateEditorXcb, EachRowKeepsItsOwnDate)
{
    Form5->ComboBox1->setCurrentIndex(0);
    xinput::settle();
    dialogs().expectNothingShown();
    clickCell(2, 1);
    ASSERT_TRUE(xinput::waitFor([] { return Form5->MaskEdit1->hasFocus(); }));
    xinput::type(QStringLiteral("20122026"));
    clickCell(2, 2);
    ASSERT_TRUE(xinput::waitFor([] { return Form5->MaskEdit1->hasFocus(); }));
    EXPECT_EQ(Form5->MaskEdit1->text(), "22.12.2026");
    clickCell(4, 1);
    xinput::type(QStringLiteral("3"));
    xinput::keys({QStringLiteral("Return")});
    clickCell(4, 2);
    xinput::type(QStringLiteral("4"));
    xinput::keys({QStringLiteral("Return")});
    EXPECT_EQ(grid()->cell(2, 1), "20.12.2026");
    EXPECT_EQ(grid()->cell(2, 2), "22.12.2026");

    xinput::clickCentre(Form5->BitBtn2);
    EXPECT_TRUE(xinput::waitFor([&] { return dialogs().realBoxesAnswered() >= 1; }));
    xinput::settle(300);
    dialogs().expectMessages({saved});
    EXPECT_EQ(receiptDates(test.path(QStringLiteral("Prin.dbf"))),
              QStringList({"Болт 2026-12-20", "Гайка 2026-12-22"}));
}

INSTANTIATE_TEST_SUITE_P(Once, DateEditorXcb, ::testing::Values(Answer::Enter));

INSTANTIATE_TEST_SUITE_P(Answers, ReceiptsXcb,
                         ::testing::Values(Answer::Enter, Answer::Escape, Answer::Click),
                         [](const auto& info) {
                             switch (info.param) {
                             case Answer::Enter:
                                 return "Enter";
                             case Answer::Escape:
                                 return "Escape";
                             case Answer::Click:
                                 return "Click";
                             }
                             return "";
                         });

// Boxes answered by the keys a user presses; "Нет", which no key presses, is clicked.
class UnsavedQuestionXcb : public ReceiptsXcb
{};

// Esc with a typed quantity asks; Escape on the question stays with the quantity, "Нет" closes.
TEST_P(UnsavedQuestionXcb, EscapeAsksBeforeTypedQuantitiesGo)
{
    Form5->ComboBox1->setCurrentIndex(0);
    xinput::settle();
    clickCell(4, 1);
    xinput::type(QStringLiteral("3"));
    xinput::keys({QStringLiteral("Return")});
    ASSERT_EQ(grid()->cell(4, 1), "3");
    dialogs().expectNothingShown();

    dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Stay);
    xinput::keys({QStringLiteral("Escape")});
    EXPECT_TRUE(xinput::waitFor([&] { return dialogs().realBoxesAnswered() >= 1; }));
    xinput::settle(300);
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_EQ(grid()->cell(4, 1), "3");

    dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Discard);
    xinput::keys({QStringLiteral("Escape")});
    EXPECT_TRUE(xinput::waitFor([&] { return dialogs().realBoxesAnswered() >= 2; }));
    EXPECT_TRUE(xinput::waitFor([] { return !Form5->isVisible(); }));
    dialogs().expectQuestions({unsavedEntries});
    EXPECT_EQ(grid()->cell(4, 1), "");
    EXPECT_FALSE(QFileInfo::exists(test.path(QStringLiteral("Prin.dbf"))));
}

INSTANTIATE_TEST_SUITE_P(Keys, UnsavedQuestionXcb, ::testing::Values(Answer::Escape));

class SearchBoxesXcb : public ReceiptsXcb
{};

TEST_P(SearchBoxesXcb, TypedTextStaysAsTyped)
{
    QComboBox* lower = Form5->ComboBox3;
    xinput::click(lower->lineEdit(), lower->lineEdit()->rect().center());
    xinput::keys({QStringLiteral("ctrl+a")});
    xinput::type(QStringLiteral("100"));
    EXPECT_EQ(lower->currentText(), "100");
    QComboBox* upper = Form5->ComboBox4;
    xinput::click(upper->lineEdit(), upper->lineEdit()->rect().center());
    xinput::keys({QStringLiteral("ctrl+a")});
    xinput::type(QStringLiteral("999"));
    xinput::clickCentre(Form5->BitBtn4);
    EXPECT_EQ(lower->currentText(), "100");
    EXPECT_EQ(upper->currentText(), "999");
    EXPECT_EQ(grid()->cell(1, 1), "Болт");
    EXPECT_EQ(grid()->cell(1, 2), "Гайка");
    EXPECT_EQ(grid()->rowCount(), 3);
    dialogs().expectNothingShown();
}

INSTANTIATE_TEST_SUITE_P(Once, SearchBoxesXcb, ::testing::Values(Answer::Enter));

// The window's longer work says how far it is: the worksheet load, the waybill search and "Принять
// всё", each to its last step. None of them may be stopped: the loads fill the grid in one go,
// and "Принять всё" stopped would leave the box ticked over rows left empty.
class ProgressOfWorkXcb : public ReceiptsXcb
{};

TEST_P(ProgressOfWorkXcb, LoadSearchAndAcceptAllGoToTheirLastStep)
{
    dialogs().takeProgress();
    Form5->ComboBox1->setCurrentIndex(0);
    xinput::settle();
    xinput::clickCentre(Form5->BitBtn4);
    xinput::clickCentre(Form5->CheckBox1);
    ASSERT_EQ(grid()->cell(4, 3), "30");
    dialogs().expectNothingShown();

    QStringList seen;
    for (const ProgressRecord& work : dialogs().takeProgress())
        seen << QStringLiteral("%1 | %2 of %3%4%5")
                    .arg(work.what)
                    .arg(work.lastDone)
                    .arg(work.total)
                    .arg(work.stoppable ? " stoppable" : "")
                    .arg(work.ended ? "" : " running");
    EXPECT_EQ(seen, QStringList({"Загрузка листа прихода: суммы принятого | 3 of 3",
                                 "Поиск по накладным: суммы принятого | 3 of 3",
                                 "Принимается всё сдаваемое кол-во | 3 of 3"}));
}

INSTANTIATE_TEST_SUITE_P(Once, ProgressOfWorkXcb, ::testing::Values(Answer::Enter));

} // namespace
