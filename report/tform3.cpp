#include "report/tform3.h"

#include "documents/listmenu.h"
#include "platform/anchors.h"
#include "platform/application.h"
#include "platform/colours.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "report/balancereport.h"
#include "report/cardindex.h"
#include "report/journalwindow.h"
#include "report/reportdocuments.h"
#include "report/tform2.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"

#include <QKeyEvent>
#include <QLabel>

TForm3* Form3 = nullptr;

namespace {
constexpr int cardColumnWidth = 70;
constexpr int nameColumnWidth = 413;
// Room beside the name column for the card column, the grid's frame and a vertical scroll bar.
constexpr int nameColumnMargin = 93;

// The storekeeper number the box names: the position of the list entry its text names, plus one
// (1 to 5); 0 when the text names no entry. The typed text decides, not the last chosen entry:
// an editable box keeps its old position while the user types something else over it.
int storekeeperNumber(const QComboBox& box)
{
    return box.findText(box.currentText(), Qt::MatchExactly) + 1;
}

} // namespace

TForm3::TForm3(platform::Session& session, store::DataComponents& data, TForm2& reportWindow,
               QWidget* parent)
    : QDialog(parent), Label5(new QLabel(this)), m_session(session), m_data(data),
      m_reportWindow(reportWindow)
{
    setupUi(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(102, 424, 330, 21);
    platform::applyDesignedPixelSizes(this);
    BitBtn1->setPicture(platform::Picture::Close);
    BitBtn2->setPicture(platform::Picture::List);
    platform::growToShowCaptionsWhole(this);
    platform::setSkyBlue(this);
    platform::setAnchors(GroupBox1, platform::AnchorTop | platform::AnchorRight);
    platform::setAnchors(Edit1, platform::AnchorLeft | platform::AnchorTop | platform::AnchorRight);
    platform::setAnchors(DBGrid1, platform::AnchorLeft | platform::AnchorTop |
                                      platform::AnchorRight | platform::AnchorBottom);
    platform::setAnchors(BitBtn1, platform::AnchorBottom);
    platform::setAnchors(BitBtn3, platform::AnchorBottom);
    platform::setAnchors(Label5, platform::AnchorLeft | platform::AnchorBottom);
    Image1->setPicture(platform::Picture::Search);

    DBGrid1->setFields({QStringLiteral("NKART"), QStringLiteral("NCHTO")});
    DBGrid1->setColumnWidth(0, cardColumnWidth);
    DBGrid1->setColumnWidth(1, nameColumnWidth);
    DBGrid1->setDataSource(&m_data.DataSource1);

    Edit1->installEventFilter(this);
    connect(Image1, &platform::PictureBox::clicked, this,
            platform::guarded(this, &TForm3::Image1Click));
    connect(BitBtn1, &QPushButton::clicked, this, platform::guarded(this, &TForm3::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, platform::guarded(this, &TForm3::BitBtn2Click));
    connect(BitBtn3, &QPushButton::clicked, this, platform::guarded(this, &TForm3::BitBtn3Click));
    // Enter on a row (the grid's activation) asks for that card's history.
    connect(DBGrid1, &QAbstractItemView::activated, this,
            platform::guarded([this] { BitBtn3Click(); }));
    connect(DBGrid1, &report::DataGrid::keyDown, this,
            platform::guarded(this, &TForm3::DBGrid1KeyDown));

    new documents::ListMenu(DBGrid1, session, [this] {
        return report::cardIndexDocument(*DBGrid1->gridModel(), SearchedStorekeeper, SearchDone,
                                         m_session);
    });
}

void TForm3::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty()) {
            QChar key = text.front();
            // Called from the event dispatch, not from a connection: guarded here.
            platform::Application::runHandler([&] { Edit1KeyPress(key); });
            if (key.isNull())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm3::showEvent(QShowEvent* event)
{
    // The grid is empty on every opening: the line of an earlier search no longer applies.
    Label5->clear();
    QDialog::showEvent(event);
}

void TForm3::FormResize()
{
    DBGrid1->setColumnWidth(1, DBGrid1->width() - nameColumnMargin);
}

void TForm3::Edit1KeyPress(QChar& key)
{
    if (key != QChar(13))
        return;
    key = QChar(); // taken: Enter must not also reach the window's default button
    search();
}

void TForm3::Image1Click()
{
    search();
}

void TForm3::search()
{
    if (!storekeeperChosen(report::chooseStorekeeperMessage))
        return;
    const report::CardSearch mode =
        RadioButton1->isChecked() ? report::CardSearch::ByCardNumber : report::CardSearch::ByName;
    Label5->clear();
    report::searchCards(m_data.Query1, mode, Edit1->text(), storekeeperNumber(*ComboBox1));
    if (m_data.Query1.RecordCount() == 0)
        Label5->setText(platform::nothingFoundText(Edit1->text()));
    SearchedStorekeeper = ComboBox1->currentText();
    SearchDone =
        (mode == report::CardSearch::ByCardNumber ? QStringLiteral("Поиск по № карт.: «")
                                                  : QStringLiteral("Поиск по наименованию: «")) +
        Edit1->text() + QStringLiteral("»");
}

void TForm3::BitBtn1Click()
{
    close();
}

void TForm3::BitBtn2Click()
{
    if (!storekeeperChosen(report::chooseStorekeeperForReportMessage))
        return;
    Label5->clear();
    store::TQuery& query = m_data.Query1;
    // The grid must not follow the query while the report runs through it; afterwards it is
    // bound again to a closed query, also when the report stopped on an error.
    DBGrid1->setDataSource(nullptr);
    const auto rebind = [&] {
        query.Close();
        DBGrid1->setDataSource(&m_data.DataSource1);
    };
    try {
        report::listBalances(query,
                             report::storekeeperBalancesStatement(storekeeperNumber(*ComboBox1)),
                             *m_reportWindow.StringGrid1);
        m_reportWindow.ListedStorekeeper = ComboBox1->currentText();
        m_session.dialogs->showModal(&m_reportWindow);
    } catch (...) {
        rebind();
        throw;
    }
    rebind();
}

void TForm3::BitBtn3Click()
{
    const store::TQuery& query = m_data.Query1;
    if (!query.Active() || query.RecordCount() == 0 || query.RecNo() < 1) {
        m_session.dialogs->message(QStringLiteral("Выберите карточку в списке"));
        return;
    }
    const auto text = [&](const char* field) {
        return store::tryToText(query.FieldByName(QString::fromLatin1(field)),
                                query.environment().format)
            .value_or(QString());
    };
    report::showJournal(m_session, report::storekeeperList(*ComboBox1),
                        report::JournalCard{text("NKART"), text("NCHTO")}, this);
}

void TForm3::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_Delete || !(modifiers & Qt::ControlModifier))
        return;
    key = 0;
    // Cancel (also Enter and Esc) keeps the card.
    const std::optional<QString> question = report::deletionQuestion(m_data.Query1);
    if (question && m_session.dialogs->confirm(*question))
        // The journal, when missing, is made through Query2: Query1 holds the card.
        report::deleteCurrentCard(m_data.Query1, [this] {
            store::createTable(m_data.Query2, store::tables::journalCreateName,
                               store::tables::journalColumns);
        });
}

bool TForm3::storekeeperChosen(const QString& message) const
{
    if (!ComboBox1->currentText().isEmpty())
        return true;
    m_session.dialogs->message(message);
    return false;
}
