// sklad-screens <program folder> <picture folder>: runs the program's windows on the demo
// tables in the program folder (sklad-demo-tables writes them), makes a storekeeper's day
// there — a few balances saved, a few receipts accepted — and saves a picture of every window
// as it is shown, frame and title included, into the picture folder:
//
//   form1-main.png         Ввод остатков, halfway through a row
//   form2-report.png       Остатки, every balance saved
//   form3-card-index.png   Оглавление, one storekeeper's cards found by name
//   form4-about.png        О программе
//   form5-worksheet.png    Приход, the worksheet after a save
//   form5-accepted.png     Приход, the accepted receipts with their money value
//
// It needs a display (scripts/screens gives it one, with a window manager for the frames).
// Today is fixed, so that the pictures change only when the windows do.

#include "app/startup.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/locale.h"
#include "platform/pictures.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "receipts/tform5.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"
#include "shell/tform4.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Lets the window system map, frame and paint what was shown.
void settle(int milliseconds = 400)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Dialog services for an unattended run: messages are printed, questions answered Cancel, an
// error ends the run; a modal window is shown, pictured by the hook and closed again.
class UnattendedDialogs : public platform::DialogServices
{
public:
    std::function<void(QWidget*)> onModal;
    bool failed = false;

    void message(const QString& text) override { out() << "message: " << text << Qt::endl; }
    bool confirm(const QString& text) override
    {
        out() << "question, answered Cancel: " << text << Qt::endl;
        return false;
    }
    void error(const QString& text) override
    {
        QTextStream(stderr) << "error: " << text << Qt::endl;
        failed = true;
    }
    void showModal(QWidget* window) override
    {
        m_real.showModeless(window);
        settle();
        if (onModal)
            onModal(window);
        window->close();
        settle(100);
    }
    void showModeless(QWidget* window) override
    {
        m_real.showModeless(window);
        settle();
    }

private:
    platform::QtDialogServices m_real;
};

class Pictures
{
public:
    explicit Pictures(QString folder) : m_folder(std::move(folder)) {}

    // The window as the screen shows it, with the frame the window manager gives it.
    void take(QWidget* window, const QString& name)
    {
        window->raise();
        window->activateWindow();
        settle();
        QRect frame = window->frameGeometry();
        QScreen* screen = window->screen();
        const QPixmap picture =
            screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (picture.isNull() || !picture.save(path)) {
            QTextStream(stderr) << "cannot save " << path << Qt::endl;
            m_failed = true;
            return;
        }
        out() << "saved: " << path << Qt::endl;
    }
    bool failed() const { return m_failed; }

private:
    QString m_folder;
    bool m_failed = false;
};

// A few counted products, entered as a storekeeper types them: card, quantity, storekeeper.
void enterBalances(int rows)
{
    platform::TextGrid& grid = *Form1->StringGrid1;
    for (int row = 0; row < rows && row < grid.rowCount(); ++row) {
        grid.setCell(0, row, QStringLiteral("%1").arg(101 + row * 7, 4, 10, QLatin1Char('0')));
        grid.setCell(4, row, QString::number(5 + row * 3));
        grid.setCell(5, row, QString::number(1 + row % 2));
    }
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application application(argc, argv);
    platform::installDesignedFonts();
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: sklad-screens <program folder> <picture folder>\n";
        return 2;
    }
    QString folder = QDir(arguments.at(1)).absolutePath() + QLatin1Char('/');
    const QString pictureFolder = QDir(arguments.at(2)).absolutePath();
    if (!QDir().mkpath(pictureFolder)) {
        QTextStream(stderr) << "cannot make " << pictureFolder << '\n';
        return 1;
    }
    QDir::setCurrent(folder);

    UnattendedDialogs dialogs;
    application.setDialogs(&dialogs);
    platform::Session session{folder, platform::LocaleServices::russian(QDate(2026, 12, 22)),
                              &dialogs};
    Pictures pictures(pictureFolder);
    createWindows(session);
    Form1->show();
    settle();

    // The balances of the day, saved; then a product halfway through its row.
    enterBalances(8);
    Form1->BitBtn1->click();
    Form1->BitBtn4->click();
    Form1->StringGrid1->setCell(0, 2, QStringLiteral("0115"));
    Form1->StringGrid1->setCell(4, 2, QStringLiteral("12"));
    pictures.take(Form1, QStringLiteral("form1-main"));

    dialogs.onModal = [&](QWidget* window) {
        pictures.take(window, QStringLiteral("form2-report"));
    };
    Form1->BitBtn2->click();

    dialogs.onModal = [&](QWidget* window) {
        Form3->ComboBox1->setCurrentIndex(0);
        Form3->RadioButton2->setChecked(true);
        Form3->Edit1->setText(QString());
        Form3->Image1Click(); // an empty name lists every card of the storekeeper
        pictures.take(window, QStringLiteral("form3-card-index"));
    };
    Form1->BitBtn3->click();

    dialogs.onModal = [&](QWidget* window) {
        pictures.take(window, QStringLiteral("form4-about"));
    };
    Form1->N12Click();
    dialogs.onModal = nullptr;

    // Receipts: storekeeper 1 accepts part of the first lines and saves them.
    Form1->BitBtn6->click();
    Form5->ComboBox1->setCurrentIndex(0);
    platform::TextGrid& grid = *Form5->StringGrid1;
    for (int row = 1; row < grid.rowCount() && row <= 4; ++row)
        grid.setCell(4, row, QString::number(std::min(row * 2, grid.cell(3, row).toInt())));
    Form5->BitBtn2Click();
    pictures.take(Form5, QStringLiteral("form5-worksheet"));
    Form5->BitBtn3Click();
    // Scrolled to its right end, where the money value of each receipt stands.
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    pictures.take(Form5, QStringLiteral("form5-accepted"));
    Form5->BitBtn1Click();

    destroyWindows();
    return dialogs.failed || pictures.failed() ? 1 : 0;
}
