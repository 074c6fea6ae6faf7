// The real file dialog and print preview of the dialog services, answered from inside their own
// event loops as a person answers them.

#include "platform/dialogs.h"
#include "tests/support/qtprinting.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs answer on the modal dialog of type T once it is up.
template <typename T> void whenShown(const std::function<void(T*)>& answer)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, tries] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        } else if (++*tries > 250) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "the dialog did not come up";
        }
    });
    poll->start();
}

TEST(RealDialogs, SaveFileDialogGivesThePathTypedWithItsExtension)
{
    QTemporaryDir dir;
    platform::QtDialogServices dialogs;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Сохранить как CSV");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("отчёт");
        QTest::keyClick(name, Qt::Key_Return);
    });
    const QString path =
        dialogs.saveFileName("Сохранить как CSV", dir.filePath("Остатки.csv"), "Текст CSV (*.csv)");
    EXPECT_EQ(path, dir.filePath("отчёт.csv"));

    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(
        dialogs.saveFileName("Сохранить как CSV", dir.filePath("Остатки.csv"), "Текст CSV (*.csv)"),
        QString())
        << "cancelled";
}

TEST(RealDialogs, PrintPreviewPaintsThePages)
{
    platform::QtDialogServices dialogs;
    QPrinter printer(QPrinter::HighResolution);
    int painted = 0;
    whenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
        EXPECT_GE(painted, 1) << "the preview paints when it opens";
        preview->close();
    });
    dialogs.printPreview(printer, [&](QPrinter& target) {
        QPainter painter(&target);
        painter.drawText(100, 100, "Лист 1 из 1");
        ++painted;
        return true;
    });
    EXPECT_GE(painted, 1);
}

// A painting that was stopped closes the preview: it is not left showing the pages painted
// before the stop.
TEST(RealDialogs, PrintPreviewClosesWhenItsPaintingWasStopped)
{
    platform::QtDialogServices dialogs;
    QPrinter printer(QPrinter::HighResolution);
    bool leftOpen = false;
    QTimer closing;
    closing.setSingleShot(true);
    QObject::connect(&closing, &QTimer::timeout, [&] {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) {
            leftOpen = true;
            preview->close();
        }
    });
    closing.start(3000);
    int painted = 0;
    dialogs.printPreview(printer, [&](QPrinter& target) {
        QPainter painter(&target);
        painter.drawText(100, 100, "Лист 1");
        ++painted;
        return false;
    });
    EXPECT_EQ(painted, 1);
    EXPECT_FALSE(leftOpen);
}

} // namespace
