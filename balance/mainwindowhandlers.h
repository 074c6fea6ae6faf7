#pragma once

// The main window's entry grid and save handlers: what the balance room does for TForm1. The
// window is declared in shell/; its handlers that belong here keep their designer names.

#include <QObject>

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
    void StringGrid1KeyPress(QChar& key);
    void MaskEdit2Exit();
    void ComboBox1Change();
    void ComboBox1Exit();
    void BitBtn1Click();

protected:
    // The search box's keys and the picker's focus loss have no signals of their own.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm1& m_window;
};

} // namespace balance
