#include "shell/tform1.h"

#include "platform/anchors.h"
#include "platform/application.h"
#include "platform/colours.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "shell/tform4.h"
#include "store/tables.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <initializer_list>

TForm1* Form1 = nullptr;

namespace {

// The client area below the menu bar, as the window is designed.
constexpr int designedClientWidth = 761;
constexpr int designedClientHeight = 439;

// Alt pressed and released alone puts the menu bar in keyboard mode, as on the platform the
// storekeepers work on; Qt's styles for this system leave it off.
class MenuKeysStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// The menu is reached from the keyboard as every program of the storekeepers' platform is:
// Alt alone or F10 goes to the menu bar, Alt with an entry's underlined letter opens it.
void giveMenuKeys(TForm1& window)
{
    QMenuBar* bar = window.MainMenu1;
    auto* style = new MenuKeysStyle;
    style->setParent(bar);
    bar->setStyle(style);
    // The underlined letters: the designed captions stay as they are, with a mark before the
    // letter (the first one that is no other entry's of the same menu).
    const auto underline = [](const QString& caption, QChar letter) {
        QString marked = caption;
        marked.insert(caption.indexOf(letter), QLatin1Char('&'));
        return marked;
    };
    const std::initializer_list<std::pair<QMenu*, QChar>> menus = {
        {window.N1, u'Ф'}, {window.N5, u'П'}, {window.N8, u'о'}, {window.N11, u'м'}};
    for (const auto& [menu, letter] : menus)
        menu->setTitle(underline(menu->title(), letter));
    const std::initializer_list<std::pair<QAction*, QChar>> entries = {
        {window.N2, u'С'},  {window.N4, u'В'},  {window.N6, u'О'},
        {window.N7, u'г'},  {window.N13, u'р'}, {window.N9, u'Р'},
        {window.N10, u'В'}, {window.N14, u'Ж'}, {window.N12, u'О'}};
    for (const auto& [entry, letter] : entries)
        entry->setText(underline(entry->text(), letter));
    // F10 opens the first menu, as it does in the desktop's own programs, with its first entry
    // current, as a menu opened from the keyboard has it: the first Enter chooses that entry.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    QObject::connect(f10, &QShortcut::activated, bar, [bar, first = window.N1] {
        bar->setActiveAction(first->menuAction());
        if (!first->actions().isEmpty())
            first->setActiveAction(first->actions().constFirst());
    });
}

} // namespace

TForm1::TForm1(platform::Session& session, store::DataComponents& data, QWidget* parent)
    : QMainWindow(parent), Query1(&data.Query1), Query2(&data.Query2), Table1(&data.Table1),
      DataSource1(&data.DataSource1), m_session(session)
{
    setupUi(this);
    platform::applyDesignedPixelSizes(this);
    platform::setSkyBlue(this);
    N3->setSeparator(true);
    giveMenuKeys(*this);

    // Six columns, no heading row, no fixed column: row 0 is the first catalogue record.
    StringGrid1->setColumnCount(6);
    StringGrid1->setFixedRows(0);
    StringGrid1->setRowCount(1);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);

    const QChar separator = session.locale.dateSeparator();
    MaskEdit1->setMask(QStringLiteral("!99/99/00;1;_"), separator);
    MaskEdit1->setText(QStringLiteral("30") + separator + QStringLiteral("01") + separator +
                       QStringLiteral("10"));
    MaskEdit2->setMask(QStringLiteral("0000;1;_"));

    using platform::Picture;
    BitBtn1->setPicture(Picture::Save);
    BitBtn2->setPicture(Picture::Report);
    BitBtn3->setPicture(Picture::Index);
    BitBtn4->setPicture(Picture::AllRecords);
    BitBtn5->setPicture(Picture::Exit);
    BitBtn6->setPicture(Picture::Receipt);
    Image1->setPicture(Picture::Search);
    N2->setIcon(platform::picture(Picture::Save));
    N4->setIcon(platform::picture(Picture::Exit));
    N6->setIcon(platform::picture(Picture::Report));
    N7->setIcon(platform::picture(Picture::Index));
    N13->setIcon(platform::picture(Picture::Receipt));
    N9->setIcon(platform::picture(Picture::Search));
    N10->setIcon(platform::picture(Picture::AllRecords));
    N14->setIcon(platform::picture(Picture::List));
    N12->setIcon(platform::picture(Picture::About));

    // The anchors keep the distances the controls have in the designed client area.
    centralwidget->resize(designedClientWidth, designedClientHeight);
    using namespace platform;
    for (QWidget* control : std::initializer_list<QWidget*>{Label2, Label10, Edit2, Image1, Label4,
                                                            Label5, Label6, Label7})
        setAnchors(control, AnchorRight | AnchorTop);
    setAnchors(StringGrid1, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    for (QWidget* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn6})
        setAnchors(button, AnchorLeft | AnchorBottom);
    setAnchors(BitBtn5, AnchorRight | AnchorBottom);

    // The window's layout gives the menu bar its height for the window's width, which some
    // styles (Windows' among them) make a pixel more than the bar's size hint.
    resize(designedClientWidth,
           designedClientHeight + menuBar()->heightForWidth(designedClientWidth));
    if (const QScreen* desktop = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        desktop->availableGeometry()));

    connect(BitBtn5, &QPushButton::clicked, this, platform::guarded(this, &TForm1::BitBtn5Click));
    connect(N2, &QAction::triggered, this, platform::guarded(this, &TForm1::N2Click));
    connect(N4, &QAction::triggered, this, platform::guarded(this, &TForm1::N4Click));
    connect(N6, &QAction::triggered, this, platform::guarded(this, &TForm1::N6Click));
    connect(N7, &QAction::triggered, this, platform::guarded(this, &TForm1::N7Click));
    connect(N9, &QAction::triggered, this, platform::guarded(this, &TForm1::N9Click));
    connect(N10, &QAction::triggered, this, platform::guarded(this, &TForm1::N10Click));
    connect(N12, &QAction::triggered, this, platform::guarded(this, &TForm1::N12Click));
    connect(N13, &QAction::triggered, this, platform::guarded(this, &TForm1::N13Click));
}

TForm1::~TForm1() = default;

void TForm1::CreateTable(const QString& name, const QString& columns)
{
    store::createTable(*Query1, name, columns);
}

bool TForm1::endProgram()
{
    for (const EndCheck& check : m_endChecks) {
        if (!check())
            return false;
    }
    QCoreApplication::exit(0);
    return true;
}

void TForm1::BitBtn5Click()
{
    endProgram();
}

void TForm1::N2Click()
{
    BitBtn1->click();
}

void TForm1::N4Click()
{
    endProgram();
}

void TForm1::N6Click()
{
    BitBtn2->click();
}

void TForm1::N7Click()
{
    BitBtn3->click();
}

void TForm1::N9Click()
{
    // The magnifier is no button: the entry searches as a click on it does.
    emit Image1->clicked();
}

void TForm1::N10Click()
{
    BitBtn4->click();
}

void TForm1::N12Click()
{
    m_session.dialogs->showModal(Form4);
}

void TForm1::N13Click()
{
    BitBtn6->click();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A check that shows a box runs its own loop here; the window stays until the answer.
    if (endProgram())
        event->accept();
    else
        event->ignore();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit resized();
}
