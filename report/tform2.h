#pragma once

// The balance report "Остатки": balance records as a twelve-column grid, filled and shown by
// "ОСТАТКИ" of the main window (every record) and by "Вся номенклатура ТП" of the card index
// (one storekeeper's records). The window itself only sets up its grid and closes.
//
//   Label1       title "Остатки по складу готовой продукции"
//   StringGrid1  the report: heading row, then one balance record a row; read-only
//   BitBtn1      "Закрыть": closes the window (so does the title-bar close)
//
// The grid's context menu (and Ctrl+P) prints the report or saves it as PDF, XLSX or CSV; a
// click on a column heading sorts the rows by it.

#include "platform/session.h"
#include "ui_TForm2.h"

#include <QDialog>

class TForm2 : public QDialog, public Ui::TForm2
{
    Q_OBJECT
public:
    explicit TForm2(platform::Session& session, QWidget* parent = nullptr);

    platform::Session& session() const { return m_session; }

    void FormCreate(); // headings and widths of the twelve columns
    void BitBtn1Click();

    // Whose balances the grid lists, for the title of its printouts: the storekeeper box's
    // text of the card index, or empty for every storekeeper's. Set by the operation that
    // fills the grid.
    QString ListedStorekeeper;

private:
    platform::Session& m_session;
};

extern TForm2* Form2;
