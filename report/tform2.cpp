/*
 * Sets up the balance report window and attaches the list menu and heading sort to its grid. The
 * rows and ListedStorekeeper come from whoever opens the window and must be set together, since
 * the printout combines both.
 */
#include "report/tform2.h"

#include "documents/gridsort.h"
#include "documents/listmenu.h"
#include "platform/anchors.h"
#include "platform/application.h"
#include "platform/colours.h"
#include "platform/fonts.h"
#include "platform/pictures.h"
#include "platform/textgrid.h"
#include "report/balancereport.h"
#include "report/reportdocuments.h"

#include <QAbstractItemView>

TForm2* Form2 = nullptr;

TForm2::TForm2(platform::Session& session, QWidget* parent) : QDialog(parent), m_session(session)
{
    setupUi(this);
    platform::applyDesignedPixelSizes(this);
    platform::setSkyBlue(this);
    platform::setAnchors(StringGrid1, platform::AnchorLeft | platform::AnchorTop |
                                          platform::AnchorRight | platform::AnchorBottom);
    platform::setAnchors(BitBtn1, platform::AnchorBottom);
    BitBtn1->setPicture(platform::Picture::Close);

    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);

    connect(BitBtn1, &QPushButton::clicked, this, platform::guarded(this, &TForm2::BitBtn1Click));

    // The document is built when the menu calls this, so it takes the rows in their current order
    // and the storekeeper set last.
    new documents::ListMenu(StringGrid1, session, [this] {
        return report::balanceDocument(*StringGrid1, ListedStorekeeper, m_session);
    });
    // The column's kind decides the comparison, so quantities sort as numbers, 9 before 10.
    new documents::HeadingSort(StringGrid1, session.locale.textFormat(), report::balanceSortKind,
                               {}, session.dialogs);
}

void TForm2::FormCreate()
{
    report::setUpBalanceGrid(*StringGrid1);
}

void TForm2::BitBtn1Click()
{
    close();
}
