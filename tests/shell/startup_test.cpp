// Start-up: the five windows in order, each creation handler before the next window, an error
// in a creation handler shown without stopping the start-up, and what the main window shows.

#include "tests/shell/mainwindowfixture.h"

#include "receipts/tform5.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform4.h"

#include <QChildEvent>
#include <QLineEdit>
#include <vector>

namespace {

// What had been created and filled when a window was added to the main window.
struct Moment
{
    bool form2 = false, form3 = false, form4 = false, form5 = false;
    int form1Rows = 0;
    QString form1FirstName;
    QString form2Heading;
    bool operator==(const Moment&) const = default;
};

Moment now()
{
    Moment moment;
    moment.form2 = Form2 != nullptr;
    moment.form3 = Form3 != nullptr;
    moment.form4 = Form4 != nullptr;
    moment.form5 = Form5 != nullptr;
    moment.form1Rows = Form1->StringGrid1->rowCount();
    moment.form1FirstName = Form1->StringGrid1->cell(1, 0);
    moment.form2Heading = Form2 ? Form2->StringGrid1->cell(0, 0) : QString();
    return moment;
}

// Notes the moment each secondary window is born as a child of the main window.
class BirthWatcher : public QObject
{
public:
    std::vector<Moment> births;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (Form1 && watched == Form1 && event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow())
                births.push_back(now());
        }
        return false;
    }
};

// Passes everything on to the session's recording dialogs, noting the moment of each error.
class ErrorMoments : public platform::DialogServices
{
public:
    explicit ErrorMoments(platform::DialogServices& next) : m_next(next) {}
    std::vector<Moment> errors;
    void message(const QString& text) override { m_next.message(text); }
    bool confirm(const QString& text) override { return m_next.confirm(text); }
    void error(const QString& text) override
    {
        errors.push_back(now());
        m_next.error(text);
    }
    void showModal(QWidget* window) override { m_next.showModal(window); }
    void showModeless(QWidget* window) override { m_next.showModeless(window); }

private:
    platform::DialogServices& m_next;
};

using StartupTest = MainWindowTest;

TEST_F(StartupTest, CreatesTheWindowsInOrderEachFilledBeforeTheNext)
{
    writeCatalogue(test.folder(), threeProducts);
    BirthWatcher watcher;
    qApp->installEventFilter(&watcher);
    createWindows(test.session());
    qApp->removeEventFilter(&watcher);

    // Each birth sees the windows before it created and their creation handlers done: the
    // catalogue listed in the main window, the report grid headed.
    const QString firstName = threeProducts[0].name;
    const QString reportHeading = Form2->StringGrid1->cell(0, 0);
    ASSERT_FALSE(reportHeading.isEmpty());
    const std::vector<Moment> expected = {
        {false, false, false, false, 3, firstName, QString()},
        {true, false, false, false, 3, firstName, reportHeading},
        {true, true, false, false, 3, firstName, reportHeading},
        {true, true, true, false, 3, firstName, reportHeading},
    };
    EXPECT_EQ(watcher.births, expected);
    EXPECT_EQ(Form2->parentWidget(), Form1);
    EXPECT_EQ(Form5->parentWidget(), Form1);
    // The receipts window's creation handler ran too: its worksheet grid is headed.
    EXPECT_FALSE(Form5->StringGrid1->cell(0, 0).isEmpty());
    dialogs().expectNothingShown();
}

TEST_F(StartupTest, AMissingCatalogueIsShownAndTheStartUpGoesOn)
{
    ErrorMoments moments(dialogs());
    test.session().dialogs = &moments;
    start();

    // The error was shown while the main window's creation handler ran, before any other
    // window existed.
    ASSERT_EQ(moments.errors.size(), 1u);
    EXPECT_FALSE(moments.errors[0].form2);
    EXPECT_FALSE(dialogs().takeError().isEmpty());

    ASSERT_TRUE(Form2 && Form3 && Form4 && Form5);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Form1->StringGrid1->rowCount(), 1);
    EXPECT_EQ(rowTexts(0), QStringList(6, QString()));
    EXPECT_FALSE(Form2->StringGrid1->cell(0, 0).isEmpty());
    EXPECT_FALSE(Form5->StringGrid1->cell(0, 0).isEmpty());
    // The steps before the failing one are done: the date and the hidden editors.
    EXPECT_EQ(Form1->MaskEdit1->text(), QStringLiteral("22.12.26"));
    EXPECT_FALSE(Form1->MaskEdit2->isVisible());
    EXPECT_FALSE(Form1->ComboBox1->isVisible());
}

TEST_F(StartupTest, TheMainWindowOpensOnTodayAndTheCatalogueWithTheFocusInTheSearchBox)
{
    startWith(threeProducts);

    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Ввод остатков"));
    EXPECT_EQ(Form1->MaskEdit1->text(), QStringLiteral("22.12.26"));
    EXPECT_EQ(listedNames(),
              QStringList({threeProducts[0].name, threeProducts[1].name, threeProducts[2].name}));
    EXPECT_EQ(rowTexts(0), QStringList({QString(), threeProducts[0].name, QStringLiteral("шт"),
                                        QStringLiteral("12,5"), QString(), QString()}));
    EXPECT_EQ(Form1->CatalogTableRef,
              QLatin1Char('\'') + test.folder() + QStringLiteral("KACZCH.DBF'"));
    EXPECT_EQ(QApplication::focusWidget(), Form1->Edit2);
    EXPECT_TRUE(Form1->Query1->Active());
    EXPECT_TRUE(Form1->Query1->RequestLive());
    EXPECT_FALSE(Form1->Query2->RequestLive());
    EXPECT_EQ(Form1->DataSource1->DataSet(), Form1->Query1);
}

TEST_F(StartupTest, TodayIsFittedToTheDateMask)
{
    TestSession early(QDate(2005, 3, 7));
    writeCatalogue(early.folder(), threeProducts);
    createWindows(early.session());
    EXPECT_EQ(Form1->MaskEdit1->text(), QStringLiteral("07.03.05"));
    destroyWindows();
}

} // namespace
