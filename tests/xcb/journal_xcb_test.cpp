// "Журнал изменений" on the xcb platform, with real mouse and keys: opened from the menu by its
// keyboard letters and closed with Esc; one card's history from the card index, by its button
// and by Enter on the card's row.

#include "report/journalwindow.h"
#include "tests/report/reportfixture.h"
#include "tests/shell/mainwindowfixture.h"
#include "tests/xcb/xinput.h"

#include <QLabel>
#include <QMenu>

namespace {

// Both tests start from the main window, active and settled, over tables holding three products,
// one balance for card 0012 and six journal records.
class JournalXcb : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The skip returns from here before any window is created, and the test body does not run.
        if (const QString missing = xinput::missingServer(); !missing.isEmpty())
            GTEST_SKIP() << "no X server for the real-event tests: " << missing.toStdString();
        writeCatalogue(test.folder(), threeProducts);
        reporttest::writeBalances(test.folder(),
                                  {{.card = "0012", .name = "КОРПУС КР-1", .storekeeper = "1"}});
        reporttest::writeJournal(test.folder(), reporttest::sixChanges());
        createWindows(test.session());
        Form1->show();
        Form1->activateWindow();
        // Real keys go to the window that has the focus, so no test may send one before this
        // holds.
        ASSERT_TRUE(xinput::waitFor([] { return Form1->isActiveWindow(); }));
        xinput::settle();
    }

    // Waits until window is the active one, then closes it with a real Esc; whether it closed.
    static bool closedByEscape(QWidget* window)
    {
        // If the window never becomes active, no key is sent, since Esc would then reach some
        // other window.
        window->activateWindow();
        if (!xinput::waitFor([window] { return window->isActiveWindow(); }))
            return false;
        xinput::keys({QStringLiteral("Escape")});
        return xinput::waitFor([window] { return !window->isVisible(); });
    }
};

TEST_F(JournalXcb, MenuLettersOpenTheJournalAndEscClosesIt)
{
    int shown = 0;
    // Set before the keys, because choosing the menu entry is what shows the journal. A failed
    // ASSERT leaves only this handler; shown then stays 0 and the wait below fails too.
    dialogs().setModalHandler([&](QWidget* window) {
        auto* journal = qobject_cast<report::JournalWindow*>(window);
        ASSERT_NE(journal, nullptr);
        ++shown;
        EXPECT_EQ(journal->Grid->rowCount(), 7) << "the headings and the six records";
        EXPECT_TRUE(closedByEscape(journal));
    });
    // Alt+О opens "Показать", Ж chooses "Журнал изменений".
    xinput::keys({QStringLiteral("alt+Cyrillic_o")});
    // The second letter means the entry only once the menu is open.
    ASSERT_TRUE(xinput::waitFor([] { return Form1->N8->isVisible(); }));
    xinput::keys({QStringLiteral("Cyrillic_zhe")});
    EXPECT_TRUE(xinput::waitFor([&] { return shown == 1; }));
    dialogs().expectNothingShown();
}

TEST_F(JournalXcb, CardIndexShowsTheChosenCardsHistoryByButtonAndByEnter)
{
    QStringList titles;
    // One handler serves both kinds of window: the card index drives the test, and each journal
    // opened from it comes back here, adds its title and is closed. The size of titles thus tells
    // how many journals have opened.
    dialogs().setModalHandler([&](QWidget* window) {
        if (auto* journal = qobject_cast<report::JournalWindow*>(window)) {
            titles << journal->TitleLabel->text();
            EXPECT_EQ(journal->Grid->rowCount(), 4) << "the card's three records";
            EXPECT_TRUE(closedByEscape(journal));
            return;
        }
        ASSERT_EQ(window, Form3);
        Form3->activateWindow();
        ASSERT_TRUE(xinput::waitFor([] { return Form3->isActiveWindow(); }));
        Form3->ComboBox1->setCurrentIndex(0);
        xinput::clickCentre(Form3->Edit1);
        xinput::type(QStringLiteral("0012"));
        xinput::keys({QStringLiteral("Return")});
        // The search must have left the single row before its position is taken below.
        ASSERT_TRUE(xinput::waitFor([] { return Form3->DBGrid1->model()->rowCount() == 1; }));
        // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the
        // grid itself.
        const QPoint row =
            Form3->DBGrid1->visualRect(Form3->DBGrid1->model()->index(0, 1)).center();
        xinput::click(Form3->DBGrid1->viewport(), row);
        xinput::clickCentre(Form3->BitBtn3);
        ASSERT_TRUE(xinput::waitFor([&] { return titles.size() == 1; }));
        // The button took the last click before the journal opened, so the row is clicked again
        // for Enter to reach the grid.
        xinput::click(Form3->DBGrid1->viewport(), row);
        xinput::keys({QStringLiteral("Return")});
        ASSERT_TRUE(xinput::waitFor([&] { return titles.size() == 2; }));
        EXPECT_TRUE(closedByEscape(Form3));
    });
    xinput::clickCentre(Form1->BitBtn3);
    // The button and Enter must give the same title, hence two equal entries; a handler that left
    // early would leave fewer.
    EXPECT_EQ(titles, QStringList(2, "История карты № 0012 «КОРПУС КР-1»"));
    dialogs().expectNothingShown();
}

} // namespace
