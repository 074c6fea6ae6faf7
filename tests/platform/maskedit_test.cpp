/*
 * Types into masked edits with simulated keys and checks three views of the result: the text the
 * program reads, the text on screen and whether the entry is complete. The first tests use an edit
 * that is not shown. The MaskLeaving fixture puts one into an active window between a line edit
 * and a grid, because its tests depend on real focus changes. There the exited signal counts the
 * leavings that went through, and a refusal shows up in the session's recorded dialogs or in a
 * connected invalidInput handler.
 */
#include "platform/maskedit.h"
#include "platform/textgrid.h"
#include "tests/support/testsession.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using platform::MaskEdit;

namespace {

// Each 0 place has to be filled before the entry is complete, so "12__" is not.
const QString cardMask = QStringLiteral("0000;1;_");
// A 9 place may stay blank in a complete entry and "/" gives way to the separator passed to
// setMask: with ".", "1_.2_.26" is complete, while "22.12.2_" still lacks a 0 place.
const QString shortDateMask = QStringLiteral("!99/99/00;1;_");
const QString longDateMask = QStringLiteral("!99/99/0000;1;_");

struct TypingCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    QString mask;
    QString typed; // "\x1b" stands for Escape
    QString text;  // what the program reads
    QString shown; // what the user sees
    bool complete;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypingCase; otherwise a failure would list the raw bytes of the case.
void PrintTo(const TypingCase& c, std::ostream* out)
{
    *out << c.name;
}

class MaskTyping : public ::testing::TestWithParam<TypingCase>
{};

TEST_P(MaskTyping, HoldsWhatWasTyped)
{
    const TypingCase& c = GetParam();
    MaskEdit edit;
    edit.setMask(c.mask, QLatin1Char('.'));
    for (QChar key : c.typed) {
        // Escape goes in as a key of its own; the other characters are typed one by one, including
        // those the mask has no place for.
        if (key == QChar(0x1b))
            QTest::keyClick(&edit, Qt::Key_Escape);
        else
            QTest::keyClicks(&edit, QString(key));
    }
    EXPECT_EQ(edit.text(), c.text);
    EXPECT_EQ(edit.displayText(), c.shown);
    EXPECT_EQ(edit.isComplete(), c.complete);
}

// A typed separator ends a field early. In "1.2.26" the 1 stays in the first day place on screen,
// "1_", while the program reads the field filled from the left, " 1". A two-digit year in the long
// mask leaves two 0 places blank, so "22.12.26__" is incomplete.
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTyping,
    ::testing::Values(
        TypingCase{"card_untouched", cardMask, "", "    ", "____", false},
        TypingCase{"card_partly", cardMask, "12", "12  ", "12__", false},
        TypingCase{"card_full", cardMask, "1234", "1234", "1234", true},
        TypingCase{"card_overflow_dropped", cardMask, "123456", "1234", "1234", true},
        TypingCase{"card_letters_dropped", cardMask, "1a-2 b34", "1234", "1234", true},
        TypingCase{"card_escape", cardMask, "12\x1b", "    ", "____", false},
        TypingCase{"short_untouched", shortDateMask, "", "  .  .  ", "__.__.__", false},
        TypingCase{"short_full", shortDateMask, "221226", "22.12.26", "22.12.26", true},
        TypingCase{"short_one_digit_fields", shortDateMask, "1.2.26", " 1. 2.26", "1_.2_.26", true},
        TypingCase{"short_no_year", shortDateMask, "2212", "22.12.  ", "22.12.__", false},
        TypingCase{"short_year_partly", shortDateMask, "22122", "22.12.2 ", "22.12.2_", false},
        TypingCase{"short_escape", shortDateMask, "2212\x1b", "  .  .  ", "__.__.__", false},
        TypingCase{"long_untouched", longDateMask, "", "  .  .    ", "__.__.____", false},
        TypingCase{"long_full", longDateMask, "22122026", "22.12.2026", "22.12.2026", true},
        TypingCase{"long_one_digit_fields", longDateMask, "1.2.2026", " 1. 2.2026", "1_.2_.2026",
                   true},
        TypingCase{"long_short_year", longDateMask, "221226", "22.12.26  ", "22.12.26__", false},
        TypingCase{"long_escape", longDateMask, "221\x1b", "  .  .    ", "__.__.____", false}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST(MaskEdit, BackspaceAndDeleteEmptyPlaces)
{
    MaskEdit edit;
    // No separator is given, so the default "." is used.
    edit.setMask(shortDateMask);
    QTest::keyClicks(&edit, "221226");
    QTest::keyClick(&edit, Qt::Key_Backspace); // the last year digit
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace); // skips the separator: the month's 2
    // The month has kept its 1, which reads as " 1" for the same reason as in the typing cases.
    EXPECT_EQ(edit.text(), QStringLiteral("22. 1.  "));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral(" 2. 1.  "));
    // Typing over a selection empties all the selected places first, so only the 3 remains.
    edit.selectAll();
    QTest::keyClicks(&edit, "3");
    EXPECT_EQ(edit.text(), QStringLiteral(" 3.  .  "));
}

TEST(MaskEdit, TheSeparatorIsTheOneGiven)
{
    MaskEdit edit;
    edit.setMask(longDateMask, QLatin1Char('/'));
    EXPECT_EQ(edit.text(), QStringLiteral("  /  /    "));
    QTest::keyClicks(&edit, "1/2/2026");
    EXPECT_EQ(edit.text(), QStringLiteral(" 1/ 2/2026"));
}

TEST(MaskEdit, PlacedTextsFitTheMask)
{
    struct Case
    {
        QString mask, placed, text;
    } cases[] = {
        {shortDateMask, "22.12.26", "22.12.26"},
        {shortDateMask, "22.12.2026", "22.12.26"}, // a four-digit year keeps its last two
        {shortDateMask, " 1. 2.26", " 1. 2.26"},
        {longDateMask, "1.2.2026", " 1. 2.2026"},
        {longDateMask, "22.12.2026", "22.12.2026"},
        {cardMask, "0042", "0042"},
        {cardMask, "    ", "    "},
        {cardMask, "", "    "},
    };
    for (const Case& c : cases) {
        MaskEdit edit;
        edit.setMask(c.mask);
        // A placed text is fitted field by field, as typing is: "1.2.2026" reads back as " 1.
        // 2.2026", and an empty text as four blanks rather than as an empty string.
        edit.setText(c.placed);
        EXPECT_EQ(edit.text(), c.text) << c.mask.toStdString() << " <- " << c.placed.toStdString();
        // Only the user's typing counts as a modification, not a text the program places.
        EXPECT_FALSE(edit.modifiedSinceCleared());
    }
}

TEST(MaskEdit, RefusesMasksItDoesNotKnow)
{
    MaskEdit edit;
    EXPECT_THROW(edit.setMask(QStringLiteral("LL00;1;_")), std::invalid_argument);
}

// A window with the edit between a line edit and a grid, as the windows place their editors.
class MaskLeaving : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(edit);
        layout->addWidget(grid);
        edit->setMask(cardMask);
        grid->setFixedRows(0);
        grid->setRowCount(3);
        grid->setColumnCount(3);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        // Widgets gain and lose the focus only in an active window, so the tests cannot start
        // before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QObject::connect(edit, &MaskEdit::exited, [this] { ++exits; });
        edit->clear();
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
    }

    // Declared before the window so that it is destroyed after it, and the widgets have their
    // session to the end.
    TestSession session;
    QWidget window;
    // The layout in SetUp makes the window the parent of these three, and they are deleted with
    // it.
    QLineEdit* before = new QLineEdit;
    MaskEdit* edit = new MaskEdit;
    platform::TextGrid* grid = new platform::TextGrid;
    int exits = 0;
};

TEST_F(MaskLeaving, AnUntouchedEditCanBeLeft)
{
    // Four blanks are not a complete card, yet an edit with nothing typed may be left without a
    // report.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("    "));
}

TEST_F(MaskLeaving, AnIncompleteEntryKeepsTheFocusAndIsReported)
{
    QTest::keyClicks(edit, "12");
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(session.dialogs().takeError().startsWith(QStringLiteral("Неверный ввод")));

    before->setFocus(); // the program moving the focus is refused the same way
    EXPECT_TRUE(edit->hasFocus());
    session.dialogs().takeError();

    // The 12 has survived both refusals, so two more digits complete the card.
    QTest::keyClicks(edit, "34");
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
}

TEST_F(MaskLeaving, AClickElsewhereIsDroppedWhileRefused)
{
    grid->setCurrentCell(0, 0);
    int selects = 0;
    QObject::connect(grid, &platform::TextGrid::selectCell, [&](int, int, bool&) { ++selects; });
    QTest::keyClicks(edit, "1");
    const QRect target = grid->visualRect(grid->gridModel()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, target.center());
    EXPECT_TRUE(edit->hasFocus());
    // The click is swallowed before the grid asks about the cell, so neither the signal nor the
    // current cell shows a trace of it.
    EXPECT_EQ(selects, 0);
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(grid->currentRow(), 0);
    session.dialogs().takeError();

    // Once the click has been dropped, clicks work again.
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, target.center());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(grid->currentColumn(), 1);
    EXPECT_EQ(grid->currentRow(), 2);
}

TEST_F(MaskLeaving, EscapeTakesBackTheTypingAndLetsItGo)
{
    QTest::keyClicks(edit, "12");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("    "));
    EXPECT_FALSE(edit->modifiedSinceCleared());
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(exits, 1);
}

TEST_F(MaskLeaving, EscapeGoesBackToAPlacedText)
{
    before->setFocus();
    edit->setMask(shortDateMask);
    edit->setText(QStringLiteral("22.12.26"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, "3");
    // The 3 overwrites the first place instead of pushing the rest along. A day of 32 is accepted
    // here, since the mask looks at places and not at dates.
    EXPECT_EQ(edit->text(), QStringLiteral("32.12.26"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), QStringLiteral("22.12.26"));
    // Moving the focus away at the start of the test already counted as one leaving.
    exits = 0;
    before->setFocus();
    EXPECT_EQ(exits, 1);
}

TEST_F(MaskLeaving, TheRefusalGoesToAConnectedHandler)
{
    QStringList reported;
    // With a handler connected the message goes there, and no dialog is shown.
    QObject::connect(edit, &MaskEdit::invalidInput,
                     [&](const QString& message) { reported.append(message); });
    QTest::keyClicks(edit, "1");
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.front().startsWith(QStringLiteral("Неверный ввод")));
    EXPECT_TRUE(session.dialogs().nothingShown());
}

TEST_F(MaskLeaving, AnotherWindowTakingTheFocusIsNoLeaving)
{
    // An incomplete entry, which would be refused if the focus moved within the window.
    QTest::keyClicks(edit, "1");
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(session.dialogs().nothingShown());
}

// On Windows a window that opens takes the focus into one of its controls before it is the
// active window: the edit loses the focus with no window reason, to a control of the other
// window. The edit stays where it is, as it does when the other window is activated.
TEST_F(MaskLeaving, TheFocusGoingToAnOpeningWindowIsNoLeaving)
{
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_TRUE(field->hasFocus());
    // Sent by hand with a reason that names no window change, while the focus is already in the
    // other window. The edit has to judge by where the focus went, not by the reason.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(session.dialogs().nothingShown());
}

} // namespace
