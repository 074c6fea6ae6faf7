#pragma once

// The card index "Оглавление": one storekeeper's cards found by card number or by name.
//
//   Label4        title "Оглавление картотеки по складу ГП"
//   Label1        "По кладовщику", caption of ComboBox1
//   ComboBox1     the storekeeper whose cards are searched; accepts typed text
//   BitBtn2       "Вся номенклатура ТП": the balance report of that storekeeper's records
//   GroupBox1     frame "Поиск по" around the search controls
//   RadioButton1  search by card number ("№ карт.")
//   RadioButton2  search by name ("Черт N – Наименование")
//   Edit1         the search text; Enter searches
//   Image1        magnifier "Найти": searches
//   Label2        caption of the grid's card-number column
//   Label3        caption of the grid's name column
//   DBGrid1       the cards found: the shared query Query1 through DataSource1;
//                 Ctrl+Delete deletes the selected card from the balance table
//   BitBtn3       "История карты": the journal of changes of the card chosen in the grid (so
//                 does Enter on a grid row)
//   BitBtn1       "Закрыть": closes the window (so does the title-bar close)
//   Label5        below the grid: what a search that found nothing was for
//
// The grid's context menu (and Ctrl+P) prints the cards found or saves them as PDF, XLSX or
// CSV.

#include "platform/session.h"
#include "store/datacomponents.h"
#include "ui_TForm3.h"

#include <QDialog>

class TForm2;

class TForm3 : public QDialog, public Ui::TForm3
{
    Q_OBJECT
public:
    // The storekeeper's balance report ("Вся номенклатура ТП") is shown in reportWindow.
    TForm3(platform::Session& session, store::DataComponents& data, TForm2& reportWindow,
           QWidget* parent = nullptr);

    platform::Session& session() const { return m_session; }

    void FormResize(); // the name column takes the grid's width less the card column
    void Edit1KeyPress(QChar& key);
    void Image1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers);

    QLabel* const Label5;

    // The storekeeper and the search of the cards the grid shows, for their printouts.
    QString SearchedStorekeeper;
    QString SearchDone;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    // Whether the box names a storekeeper; if not, says message.
    bool storekeeperChosen(const QString& message) const;
    platform::Session& m_session;
    store::DataComponents& m_data;
    TForm2& m_reportWindow;
};

extern TForm3* Form3;
