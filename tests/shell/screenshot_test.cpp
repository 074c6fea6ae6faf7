// Renders every window, filled with a little data, to a picture under the build folder
// (screenshots/), so that anyone can look at the windows without a display.

#include "tests/shell/mainwindowfixture.h"

#include "receipts/tform5.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform4.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

namespace {

void writeBalances(const QString& folder)
{
    testsupport::balanceTable()
        .record({"0001", "20261222", "8000001", threeProducts[0].name, "12.50", "1.250", "1", "72",
                 "01", "03", "40", "123456"})
        .record({"0002", "20261222", "8000002", threeProducts[1].name, "3.00", "1.250", "2", "72",
                 "01", "03", "7", "123456"})
        .write(folder);
}

void writeReceiptTables(const QString& folder)
{
    testsupport::waybillTable()
        .record({"1001", threeProducts[0].name, "20", "01", "12.50"})
        .record({"1002", threeProducts[2].name, "5", "16", "1250.75"})
        .write(folder);
    testsupport::receiptTable()
        .record({"1", "1001", threeProducts[0].name, "20261221", "20", "8", "1"})
        .write(folder);
}

class ScreenshotTest : public MainWindowTest
{
protected:
    void save(QWidget* window, const QString& name)
    {
        const QPixmap picture = window->grab();
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        const QString path = folder() + name + QStringLiteral(".png");
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        saved << path;
    }

    static QString folder()
    {
        const QString build = qEnvironmentVariable("SKLAD_BUILD_DIR", QDir::tempPath());
        QDir(build).mkpath(QStringLiteral("screenshots"));
        return build + QStringLiteral("/screenshots/");
    }

    QStringList saved;
};

TEST_F(ScreenshotTest, RendersEveryWindow)
{
    writeBalances(test.folder());
    writeReceiptTables(test.folder());
    startWith(threeProducts);

    // The main window as a storekeeper leaves it halfway through a row.
    Form1->StringGrid1->setCell(0, 0, QStringLiteral("0001"));
    Form1->StringGrid1->setCell(4, 0, QStringLiteral("40"));
    Form1->StringGrid1->setCell(5, 0, QStringLiteral("1"));
    save(Form1, QStringLiteral("form1-main"));

    dialogs().setModalHandler([&](QWidget* window) {
        save(window, window == Form2   ? QStringLiteral("form2-report")
                     : window == Form3 ? QStringLiteral("form3-card-index")
                                       : QStringLiteral("form4-about"));
    });
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
    Form1->N12->trigger();

    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    save(Form5, QStringLiteral("form5-receipts"));
    dialogs().expectNothingShown();

    ASSERT_EQ(saved.size(), 5);
    // The pictures hold the windows as drawn: the main window's sky-blue background under the
    // menu, the about box's gradient header.
    const QImage main(saved[0]);
    EXPECT_EQ(main.pixelColor(4, Form1->centralWidget()->y() + 4), QColor(166, 202, 240));
    const QImage about(saved[3]);
    EXPECT_NE(about.pixelColor(2, 2), about.pixelColor(300, 2));
}

} // namespace
