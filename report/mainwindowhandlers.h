#pragma once

// The main window's "ОСТАТКИ", "Оглавление" and "Журнал изменений": what the report room does
// for TForm1. The window
// is declared in shell/; its handlers that belong here keep their designer names.

#include <QObject>

class TForm1;
class TForm2;
class TForm3;

namespace report {

class MainWindowHandlers : public QObject
{
    Q_OBJECT
public:
    // Connects the handlers to the main window's buttons; the object belongs to the main window.
    MainWindowHandlers(TForm1& window, TForm2& reportWindow, TForm3& cardIndexWindow);

    // The balance report of every storekeeper.
    void BitBtn2Click();
    // The card index.
    void BitBtn3Click();
    // The journal of changes (menu "Показать").
    void N14Click();

private:
    TForm1& m_window;
    TForm2& m_reportWindow;
    TForm3& m_cardIndexWindow;
};

} // namespace report
