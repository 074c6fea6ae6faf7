#pragma once

// The main window "Ввод остатков": balance entry grid, navigation to the other windows.
//
//   Label9       title "Ввод остатков по складу готовой продукции"
//   MaskEdit1    the balance date of every saved row
//   Edit2        search text; Enter searches the catalogue by name
//   Label10      above the search box: what a search that found nothing was for
//   Image1       magnifier "Найти": searches
//   StringGrid1  the entry grid: card, name, unit, price, quantity, storekeeper
//   MaskEdit2    card-number editor placed over a cell of column 0
//   ComboBox1    storekeeper picker placed over a cell of column 5
//   BitBtn1      "Сохранить": save the entered balances
//   BitBtn2      "ОСТАТКИ": the balance report of every storekeeper
//   BitBtn3      "Оглавление": the card index
//   BitBtn4      "Все записи": list the whole catalogue again
//   BitBtn5      "Выход": end the program
//   BitBtn6      "Приход": the receipts worksheet
//   N1..N14      the main menu; entries that duplicate a button click it; N14 "Журнал
//                изменений" (under "Показать") opens the journal of changes
//   Query1, Query2, Table1, DataSource1: the data components every window reaches the tables by
//
// The frame and menu handlers are defined here. The entry grid and the save belong to balance/,
// the report and card index buttons and the journal's menu entry to report/, the receipts button
// to receipts/: each of those rooms has a handler object, MainWindowHandlers, that holds them
// under their designer names and connects them, so that shell/ knows nothing of the rooms above
// it.

#include "platform/session.h"
#include "store/datacomponents.h"
#include "ui_TForm1.h"

#include <QMainWindow>
#include <functional>
#include <vector>

class TForm1 : public QMainWindow, public Ui::TForm1
{
    Q_OBJECT
public:
    TForm1(platform::Session& session, store::DataComponents& data, QWidget* parent = nullptr);
    ~TForm1() override;

    platform::Session& session() const { return m_session; }

    // The program's data components, handed in by start-up.
    store::TQuery* const Query1; // live results
    store::TQuery* const Query2;
    store::TTable* const Table1;
    store::TDataSource* const DataSource1;

    // The catalogue's full path between single quotes, built once by FormCreate.
    QString CatalogTableRef;

    void CreateTable(const QString& name, const QString& columns);

    // What a room asks before the program ends ("Выход", the menu, closing the window): a check
    // that answers false keeps the program running (the user chose to stay with entries not
    // yet saved). The checks are asked in the order added; the first that refuses ends the
    // asking.
    using EndCheck = std::function<bool()>;
    void addEndCheck(EndCheck check) { m_endChecks.push_back(std::move(check)); }

    // The frame's own handlers; the entry grid's and the other buttons' are connected by the
    // handler objects of the rooms that own them.
    void BitBtn5Click();
    void N2Click();
    void N4Click();
    void N6Click();
    void N7Click();
    void N9Click();
    void N10Click();
    void N12Click();
    void N13Click();

signals:
    // After every resize, once the anchored controls have their new places.
    void resized();

protected:
    void closeEvent(QCloseEvent* event) override; // FormClose: closing ends the program
    void resizeEvent(QResizeEvent* event) override;

private:
    // Ends the program unless a room's check keeps it running; whether it ends.
    bool endProgram();
    platform::Session& m_session;
    std::vector<EndCheck> m_endChecks;
};

// The program-wide references to the single instance of each window.
extern TForm1* Form1;
