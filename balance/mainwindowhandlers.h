#pragma once

// The main window's entry grid and save handlers: what the balance room does for TForm1. The
// window is declared in shell/; its handlers that belong here keep their designer names.

#include "balance/entrygrid.h"

#include <QObject>
#include <QPoint>
#include <functional>

class QChar;
class QEvent;
class TForm1;

namespace balance {

class MainWindowHandlers : public QObject
{
    Q_OBJECT
public:
    // Connects the handlers to the window's controls; the object belongs to the window.
    explicit MainWindowHandlers(TForm1& window);

    void FormCreate();
    void FormResize();
    void Edit2KeyPress(QChar& key);
    void Image1Click();
    void BitBtn4Click();
    void StringGrid1SelectCell(int column, int row, bool& canSelect);
    void StringGrid1KeyDown(int& key, Qt::KeyboardModifiers shift);
    void StringGrid1KeyPress(QChar& key);
    void MaskEdit2KeyPress(QChar& key);
    void MaskEdit2Exit();
    void ComboBox1Change();
    void ComboBox1Exit();
    void BitBtn1Click();

protected:
    // The search box's and the card editor's keys and the picker's focus loss have no signals
    // of their own.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Before a listing or the end of the program drops entries typed but not stored, the
    // storekeeper is asked whether to save them first.
    enum class Dropping
    {
        Stay,     // "Отмена", or "Да" and the save did not store everything typed
        GoOn,     // nothing typed, or "Нет"
        GoOnSaved // "Да", and the save stored everything typed
    };
    Dropping askBeforeDropping();
    // Places the card editor over the row's card cell, showing the cell's number, and focuses it.
    void openCardEditor(int row);
    // Enter goes on along the row's entries as they are filled in: card, quantity, storekeeper.
    void moveToNextEntry(int column, int row);
    // Lists what find leaves open in Query1 (false: nothing to list, find has said why), the
    // entries cleared.
    void listFound(const std::function<bool()>& find);

    TForm1& m_window;
    TypedEntries m_typed;
    // The cells the card editor and the storekeeper picker were placed over (column, row): they
    // write there, wherever the grid's current cell has moved meanwhile.
    QPoint m_cardCell;
    QPoint m_pickerCell;
};

} // namespace balance
