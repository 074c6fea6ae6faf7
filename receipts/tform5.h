#pragma once

// The receipts window "Приход": the worksheet of outstanding waybill quantities, the accepted
// receipts and the waybill search.
//
//   Label2, Label3, Label4  the top line "Сдача цехом <цех> готовой продукции по накладной №
//                           <от> до <до>", read as one sentence with the three boxes below
//   ComboBox2    workshop code of the waybill search
//   ComboBox3    lower waybill number of the search
//   ComboBox4    upper waybill number of the search
//   Label1       "Выбор кладовщика"
//   ComboBox1    the storekeeper box; every change of its text reloads the worksheet
//   CheckBox1    accept-all: copies every outstanding quantity into the accepted column
//   StringGrid1  the worksheet (7 columns) or the accepted view (8 columns)
//   MaskEdit1    the date editor, placed over a cell of the date column while it is edited
//   BitBtn2      "Сохранить": store the accepted quantities (the save is in receiptsave.cpp)
//   BitBtn3      "Принято": list every stored receipt with its money value
//   BitBtn4      "Поиск по накладным": the worksheet of one workshop and waybill range
//   BitBtn1      "Закрыть": empty the grid and hide the window
//
// Grid columns: 0 waybill number, 1 product name, 2 date, 3 outstanding quantity, 4 accepted
// quantity, 5 storekeeper, 6 workshop, 7 (accepted view only) money value.
//
// The grid's context menu (and Ctrl+P) prints what it shows or saves it as PDF, XLSX or CSV;
// in the accepted view it also makes the acceptance act and reverses the receipt of the current
// row ("Сторно…", also Delete after a question), and a click on a column heading sorts the
// receipts by it.

#include "platform/session.h"
#include "store/datacomponents.h"
#include "ui_TForm5.h"

#include <QDialog>
#include <QHash>

namespace documents {
class ListMenu;
}

class TForm5 : public QDialog, public Ui::TForm5
{
    Q_OBJECT
public:
    TForm5(platform::Session& session, store::DataComponents& data, QWidget* parent = nullptr);
    ~TForm5() override;

    platform::Session& session() const { return m_session; }

    // True while the grid may hold the rows of the accepted view, whose accepted column holds
    // stored quantities: saving from it would store them a second time.
    bool AcceptedViewShown = false;
    // Which waybill lines or receipts the grid holds, for the title of its printouts.
    QString Listed;

    // Same as TForm1::CreateTable, on the program's Query1.
    void CreateTable(const QString& name, const QString& columns);

    // The worksheet load shared by "Приход" of the main window and the storekeeper box:
    // every waybill line with its outstanding quantity, the date editor set to today.
    void LoadWorksheet();

    // Whether the worksheet holds what the storekeeper entered and did not store yet: accepted
    // quantities (typed, or filled by the accept-all box) and typed dates. The accepted view
    // holds stored quantities only.
    bool HoldsTypedEntries() const;
    // Asked before whatever would drop the typed entries: with nothing typed it goes on at once;
    // otherwise the storekeeper chooses to save them ("Сохранить"; it goes on only when every
    // accepted quantity was stored, the save's messages tell why not), to drop them, or to stay.
    // Whether the caller may go on.
    bool MayDropTypedEntries();

    // Handlers.
    void FormCreate();
    void ComboBox1Change();
    void StringGrid1SelectCell(int column, int row, bool& canSelect);
    void MaskEdit1Exit();
    void CheckBox1Click();
    void StringGrid1KeyDown(int& key, Qt::KeyboardModifiers shift);
    void StringGrid1KeyUp(int& key, Qt::KeyboardModifiers shift);
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    // The context menu's "Акт приёма-передачи…": asks for the date, the workshop and the
    // storekeeper, then prints the act or saves it as PDF.
    void ActClick();
    // The context menu's "Сторно…" on a receipt row of the accepted view: asks how much to take
    // back and why, reverses it, says how it ended and shows the accepted view again.
    void ReversalClick();
    documents::ListMenu* GridMenu = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The storekeeper box as it was last taken: the worksheet's entries were typed under it.
    struct StorekeeperChoice
    {
        int index = -1;
        QString text;
    };
    StorekeeperChoice currentStorekeeper() const;
    void showStorekeeper(const StorekeeperChoice& choice); // without reloading
    bool holdsAcceptedQuantities() const;
    // Empties the accepted quantities and gives the typed dates back their former texts.
    void dropTypedEntries();
    // Delete on a receipt row of the accepted view: asked first, then as "Сторно…".
    void askReversal();

    platform::Session& m_session;
    store::DataComponents& m_data;
    // A key check's message is open: keys that reach the grid meanwhile (the release of the
    // key that answered it) are not checked again behind the box.
    bool m_keyCheckShown = false;
    // The key last pressed in the grid and not yet released. A release whose press the grid never
    // saw (the Enter that closed a message box) is not checked: its check would open the same
    // box again, and its Enter would then do the same, without end.
    int m_keyDown = 0;
    StorekeeperChoice m_storekeeper;
    // Rows whose date the storekeeper typed and did not store yet, with the text each had before.
    QHash<int, QString> m_typedDates;
    // The row whose date cell the date editor was placed over: it writes there.
    int m_dateRow = -1;
};

extern TForm5* Form5;
