// The real file dialog and print preview of the dialog services, answered from inside their own
// event loops as a person answers them, and Qt's own texts in them in Russian.

#include "platform/dialogs.h"
#include "platform/translations.h"
#include "tests/support/qtprinting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Runs answer on the modal dialog (or the popup menu) of type T once it is up.
template <typename T> void whenShown(const std::function<void(T*)>& answer)
{
    // Call this before the call that opens the dialog: that call blocks, and the timer fires from
    // the event loop running inside it. The timer lives on the heap because it has to outlast this
    // function.
    auto* poll = new QTimer;
    poll->setInterval(20);
    // Shared, so that the count lives as long as the connected lambda and survives from tick to
    // tick.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, tries] {
        // An open popup is looked at first: a menu is a popup, not a modal widget, and would be
        // missed otherwise.
        QWidget* shown = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                           : QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<T*>(shown)) {
            // Stopped before answering, since the answer may run events itself and another tick
            // would answer twice. deleteLater is needed because the timer is still emitting the
            // signal that runs this lambda.
            poll->stop();
            poll->deleteLater();
            // The 251st tick without a dialog of type T gives up, after about 5 seconds at 20 ms a
            // tick. A dialog of another type counts as a miss too.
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
    // The lambda may hold references to this test's locals because saveFileName does not return
    // before the dialog is closed.
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Сохранить как CSV");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The object name Qt gives the name field of its own dialog. A native system dialog would
        // have no such child widget.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        // Typed without an extension and different from the suggested name, so the expected path
        // proves both that the typing was used and that ".csv" was added.
        name->setText("отчёт");
        QTest::keyClick(name, Qt::Key_Return);
    });
    const QString path =
        dialogs.saveFileName("Сохранить как CSV", dir.filePath("Остатки.csv"), "Текст CSV (*.csv)");
    EXPECT_EQ(path, dir.filePath("отчёт.csv"));

    // A new poll is needed for the second dialog: the first one ended when it gave its answer.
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
        // Checked while the preview is still open, so a painting that came only on closing would
        // not count.
        EXPECT_GE(painted, 1) << "the preview paints when it opens";
        preview->close();
    });
    dialogs.printPreview(printer, [&](QPrinter& target) {
        // The painter is local, so its destructor ends the painting on the target before control
        // goes back to the preview.
        QPainter painter(&target);
        painter.drawText(100, 100, "Лист 1 из 1");
        ++painted;
        return true;
    });
    // At least once rather than exactly once, as a preview can ask for its pages again, for
    // instance after a change of layout.
    EXPECT_GE(painted, 1);
}

// A painting that was stopped closes the preview: it is not left showing the pages painted
// before the stop.
TEST(RealDialogs, PrintPreviewClosesWhenItsPaintingWasStopped)
{
    platform::QtDialogServices dialogs;
    QPrinter printer(QPrinter::HighResolution);
    bool leftOpen = false;
    // A way out for the case that the preview stays open: printPreview would then block the test
    // for good. After 3 seconds the timer notes this in leftOpen and closes the preview. If
    // printPreview returns earlier, the timer is destroyed with the test's other locals and does
    // not fire.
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
        // False tells the dialog services that the painting was stopped. The count of 1 checked
        // below shows that no further painting was asked for after it.
        return false;
    });
    EXPECT_EQ(painted, 1);
    EXPECT_FALSE(leftOpen);
}

// Qt's own texts as the program has them: Russian, from the translator its start-up installs.
class QtTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before a test builds its dialogs, because Qt's widgets look up their texts
        // while they are being set up.
        m_translator = platform::installQtTranslations();
        ASSERT_TRUE(m_translator) << "no qtbase_ru.qm in "
                                  << platform::qtTranslationFolders().join(", ").toStdString()
                                  << " (scripts/setup installs qt6-translations-l10n)";
    }
    void TearDown() override
    {
        // Runs even when SetUp failed its assertion. The pointer is then null, which both calls
        // accept.
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
    }

    // The texts among these that are English: any with a Latin letter, the mnemonic's "&" and
    // a menu entry's shortcut after its tab left out.
    static QStringList english(const QStringList& texts)
    {
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        QStringList found;
        for (const QString& text : texts) {
            // "&Копировать\tCtrl+C" becomes "Копировать" and passes. With the shortcut left in,
            // the letters of "Ctrl" would count as English.
            const QString shown = text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
            if (shown.contains(latin))
                found.append(shown);
        }
        return found;
    }

private:
    QTranslator* m_translator = nullptr;
};

TEST_F(QtTexts, TheFileDialogSpeaksRussian)
{
    QTemporaryDir dir;
    platform::QtDialogServices dialogs;
    QStringList texts;
    // Gathers labels, buttons and headings but not the file type box, whose "CSV" is the caller's
    // own text and would be taken for English.
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts.append(label->text());
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            texts << button->text() << button->toolTip();
        // The headings of the folder's list: name, size, type, date.
        for (const QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
            // The dialog holds several views and shows one kind at a time. Hidden ones are passed
            // over, as nobody sees their headings.
            if (!view->isVisible() || !view->model())
                continue;
            // The columns are counted under the view's root index, the folder it shows.
            for (int column = 0; column < view->model()->columnCount(view->rootIndex()); ++column)
                texts.append(view->model()->headerData(column, Qt::Horizontal).toString());
        }
        dialog->reject();
    });
    dialogs.saveFileName("Сохранить как CSV", dir.filePath("Остатки.csv"), "Текст CSV (*.csv)");
    // Without this an empty list would pass the next check, since it holds no English text either.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(english(texts), QStringList()) << "shown: " << texts.join(" | ").toStdString();
}

TEST_F(QtTexts, ThePrintPreviewsToolBarSpeaksRussian)
{
    platform::QtDialogServices dialogs;
    QPrinter printer(QPrinter::HighResolution);
    QStringList tips;
    whenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
        for (const QToolBar* bar : preview->findChildren<QToolBar*>())
            for (const QAction* action : bar->actions())
                if (!action->isSeparator() && !action->toolTip().isEmpty())
                    tips.append(action->toolTip());
        preview->close();
    });
    dialogs.printPreview(printer, [](QPrinter& target) {
        QPainter painter(&target);
        painter.drawText(100, 100, "Лист 1 из 1");
        return true;
    });
    // Guards the check below against a tool bar that was not found: no tips would mean no English
    // ones.
    ASSERT_GE(tips.size(), 10) << "pages, zoom, orientation, print: "
                               << tips.join(" | ").toStdString();
    EXPECT_EQ(english(tips), QStringList()) << "shown: " << tips.join(" | ").toStdString();
}

TEST_F(QtTexts, AnEditBoxsContextMenuSpeaksRussian)
{
    QLineEdit edit(QStringLiteral("пружина"));
    edit.show();
    QStringList entries;
    whenShown<QMenu>([&](QMenu* menu) {
        // Entries are read whether enabled or not, so "Копировать" is found although nothing in
        // the box is selected. The "&" is taken out so that the comparison with whole entries
        // below can match.
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                entries.append(
                    action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')));
        menu->close();
    });
    // The Menu key on the box, as the window system delivers it.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              edit.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&edit, &menuKey);
    // The edit box opens its menu without blocking, so the event loop has to be run here for the
    // poll to fire and fill the entries.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entries.isEmpty(); }, 5000)) << "no menu came up";
    EXPECT_TRUE(entries.contains("Копировать")) << entries.join(" | ").toStdString();
    EXPECT_TRUE(entries.contains("Вставить")) << entries.join(" | ").toStdString();
    EXPECT_EQ(english(entries), QStringList());
}

// The file is looked for in every folder in turn, the first that holds it taken; where none does
// nothing is installed and Qt's texts stay English.
TEST(QtTranslations, TheFirstFolderThatHoldsTheFileIsTaken)
{
    QString source;
    for (const QString& folder : platform::qtTranslationFolders())
        if (source.isEmpty() && QFile::exists(folder + "/qtbase_ru.qm"))
            source = folder + "/qtbase_ru.qm";
    ASSERT_FALSE(source.isEmpty()) << "no qtbase_ru.qm (scripts/setup installs it)";
    QTemporaryDir shipped;
    QTemporaryDir alsoThere;
    QTemporaryDir empty;
    ASSERT_TRUE(QFile::copy(source, shipped.filePath("qtbase_ru.qm")));
    ASSERT_TRUE(QFile::copy(source, alsoThere.filePath("qtbase_ru.qm")));
    // The cases in turn: both folders hold the file and the first wins; the first is empty and is
    // passed over; no folder holds it and no translator comes back.
    const struct
    {
        QStringList folders;
        QString taken;
    } cases[] = {
        {{shipped.path(), alsoThere.path()}, shipped.filePath("qtbase_ru.qm")},
        {{empty.path(), shipped.path()}, shipped.filePath("qtbase_ru.qm")},
        {{empty.path()}, QString()},
    };
    for (const auto& c : cases) {
        QTranslator* translator = platform::installQtTranslations(c.folders);
        // The contents are the same in both copies, so the path of the loaded file is what tells
        // which folder was used.
        EXPECT_EQ(translator ? translator->filePath() : QString(), c.taken)
            << c.folders.join(", ").toStdString();
        if (!translator) {
            // With no translator installed, translate hands back its source text unchanged.
            EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
        }
        // Taken out in every round, so that a translator from an earlier case cannot answer the
        // translate call of a later one.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace
