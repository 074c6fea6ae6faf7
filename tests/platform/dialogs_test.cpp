#include "platform/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Answers the next message box from inside its own modal loop.
void whenBoxShown(std::function<void(QMessageBox*)> answer)
{
    QTimer::singleShot(0, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no message box shown";
        answer(box);
    });
}

QPushButton* buttonCalled(QMessageBox* box, const QString& caption)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == caption)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

TEST(QtDialogs, MessageAndErrorAreCaptionedBoxesWithOneOkButton)
{
    platform::QtDialogServices dialogs;
    struct Seen
    {
        QString title, text;
        QMessageBox::Icon icon;
        qsizetype buttons;
    } seen{};
    auto look = [&](QMessageBox* box) {
        seen = {box->windowTitle(), box->text(), box->icon(), box->buttons().size()};
        ASSERT_NE(buttonCalled(box, QStringLiteral("ОК")), nullptr);
        buttonCalled(box, QStringLiteral("ОК"))->click();
    };
    whenBoxShown(look);
    dialogs.message(QStringLiteral("Данные сохранены на диск."));
    EXPECT_EQ(seen.title, QStringLiteral("Склад"));
    EXPECT_EQ(seen.text, QStringLiteral("Данные сохранены на диск."));
    EXPECT_EQ(seen.buttons, 1);

    whenBoxShown(look);
    dialogs.error(QStringLiteral("Ошибка открытия таблицы"));
    EXPECT_EQ(seen.title, QStringLiteral("Склад"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
}

// The boxes speak in the windows' font, not in the one the system keeps for its own message
// boxes (which Windows hands to Qt, and which under Wine is a serif one).
TEST(QtDialogs, BoxesAreInTheProgramsFont)
{
    platform::QtDialogServices dialogs;
    const QFontInfo program(QApplication::font());
    QStringList faults;
    whenBoxShown([&](QMessageBox* box) {
        for (QWidget* part : box->findChildren<QWidget*>()) {
            if (!qobject_cast<QLabel*>(part) && !qobject_cast<QPushButton*>(part))
                continue;
            const QFontInfo used(part->font());
            if (used.family() != program.family() || used.pixelSize() != program.pixelSize())
                faults << QStringLiteral("%1 \"%2\": %3 %4 px")
                              .arg(part->metaObject()->className(),
                                   part->property("text").toString(), used.family())
                              .arg(used.pixelSize());
        }
        buttonCalled(box, QStringLiteral("Отмена"))->click();
    });
    dialogs.confirm(QStringLiteral("Удалить карточку?"));
    EXPECT_TRUE(faults.isEmpty()) << "the program's font is " << program.family().toStdString()
                                  << " " << program.pixelSize() << " px; "
                                  << faults.join(QStringLiteral("; ")).toStdString();
}

TEST(QtDialogs, ConfirmIsOkOrCancel)
{
    platform::QtDialogServices dialogs;
    whenBoxShown([](QMessageBox* box) { buttonCalled(box, QStringLiteral("Отмена"))->click(); });
    EXPECT_FALSE(dialogs.confirm(QStringLiteral("Продолжить?")));
    whenBoxShown([](QMessageBox* box) { buttonCalled(box, QStringLiteral("ОК"))->click(); });
    EXPECT_TRUE(dialogs.confirm(QStringLiteral("Продолжить?")));
}

// Enter and Escape as the user presses them, on whatever has the focus in the box.
void pressInBox(QMessageBox* box, Qt::Key key)
{
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused && focused->window() == box ? focused : box, key);
}

TEST(QtDialogs, EnterOnAQuestionCancelsAndEnterOnAMessageTakesIt)
{
    platform::QtDialogServices dialogs;
    QString defaultButton;
    whenBoxShown([&](QMessageBox* box) {
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        pressInBox(box, Qt::Key_Return);
    });
    EXPECT_FALSE(dialogs.confirm(QStringLiteral("Удалить карточку № 0120 «КОРПУС»?")));
    EXPECT_EQ(defaultButton, QStringLiteral("Отмена"));

    whenBoxShown([](QMessageBox* box) { pressInBox(box, Qt::Key_Escape); });
    EXPECT_FALSE(dialogs.confirm(QStringLiteral("Удалить карточку № 0120 «КОРПУС»?")));

    bool closed = false;
    whenBoxShown([&](QMessageBox* box) {
        pressInBox(box, Qt::Key_Return);
        closed = !box->isVisible();
    });
    dialogs.message(QStringLiteral("Данные сохранены на диск."));
    EXPECT_TRUE(closed);
}

TEST(QtDialogs, ModalShowingReturnsWhenTheWindowCloses)
{
    platform::QtDialogServices dialogs;
    QWidget main;
    main.setGeometry(100, 100, 700, 500);
    main.show();

    QDialog dialog(&main);
    dialog.resize(300, 200);
    QPoint centreWhileShown;
    QTimer::singleShot(0, [&] {
        centreWhileShown = dialog.geometry().center();
        dialog.close();
    });
    dialogs.showModal(&dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(centreWhileShown, main.geometry().center());

    QWidget plain(&main, Qt::Window); // a window that is no dialog
    plain.resize(200, 100);
    bool modalWhileShown = false;
    QTimer::singleShot(0, [&] {
        modalWhileShown = QApplication::activeModalWidget() == &plain;
        plain.hide();
    });
    dialogs.showModal(&plain);
    EXPECT_TRUE(modalWhileShown);
    EXPECT_FALSE(plain.isVisible());
}

TEST(QtDialogs, ModelessWindowsAreCentredOnlyWhenFirstShownAndMayKeepTheirPlace)
{
    platform::QtDialogServices dialogs;
    QWidget main;
    main.setGeometry(50, 60, 800, 600);
    main.show();
    QDialog receipts(&main);
    receipts.resize(400, 300);
    dialogs.showModeless(&receipts);
    EXPECT_TRUE(receipts.isVisible());
    EXPECT_EQ(receipts.geometry().center(), main.geometry().center());
    receipts.move(10, 10);
    dialogs.showModeless(&receipts); // already open: stays where the user put it
    EXPECT_EQ(receipts.pos(), QPoint(10, 10));

    QDialog about(&main);
    about.resize(329, 319);
    about.move(460, 340);
    platform::keepDesignedPosition(&about);
    dialogs.showModeless(&about);
    EXPECT_EQ(about.pos(), QPoint(460, 340));
}

// Work of a few long steps (a table read, then one long listing): the first step already shows
// that the work will take more than half a second, so the dialog is up and says what comes next
// before that step begins, over the window the work belongs to; it goes with the work.
TEST(QtDialogs, ProgressOfAFewLongStepsShowsFromTheFirstStep)
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    platform::QtDialogServices dialogs;
    std::unique_ptr<platform::Progress> progress =
        dialogs.progress(QStringLiteral("Загрузка: суммы"), 3, false);
    QThread::msleep(300); // the first step's work
    progress->setText(QStringLiteral("Загрузка: строки"));
    EXPECT_TRUE(progress->advance(1));

    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Склад");
    EXPECT_EQ(dialog->labelText(), "Загрузка: строки");
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->value(), 1);
    EXPECT_EQ(dialog->maximum(), 3);
    EXPECT_TRUE(dialog->findChildren<QPushButton*>().isEmpty()) << "no Отмена";
    progress.reset();
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// Work that reaches its last step only after half a second (a save of one row that waited for its
// table) is done but for its report: no dialog comes up, full, to stand behind the report's box.
TEST(QtDialogs, ProgressShowsNoDialogAtTheLastStep)
{
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    platform::QtDialogServices dialogs;
    std::unique_ptr<platform::Progress> progress =
        dialogs.progress(QStringLiteral("Сохранение остатков"), 1, true);
    QThread::msleep(600); // the wait for the table
    EXPECT_TRUE(progress->advance(1));
    EXPECT_FALSE(QApplication::activeModalWidget());
}

} // namespace
