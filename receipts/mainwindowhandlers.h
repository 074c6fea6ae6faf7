#pragma once

// The main window's "Приход": what the receipts room does for TForm1. The window is declared in
// shell/; its handler that belongs here keeps its designer name.

#include <QObject>

class TForm1;
class TForm5;

namespace receipts {

class MainWindowHandlers : public QObject
{
    Q_OBJECT
public:
    // Connects the handler to the main window's button and asks the receipts window before the
    // program ends; the object belongs to the main window.
    MainWindowHandlers(TForm1& window, TForm5& receiptsWindow);

    // Loads the worksheet afresh and shows the receipts window beside the main window, after
    // asking about the entries the worksheet holds unstored.
    void BitBtn6Click();

private:
    TForm1& m_window;
    TForm5& m_receiptsWindow;
};

} // namespace receipts
