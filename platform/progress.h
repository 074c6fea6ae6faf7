#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// How far a long piece of work is (a save, "Принять всё", a load, a sort, an export, a printout),
// told to the window that started it. The window shows it as a progress dialog that repaints and,
// for work that may be stopped, offers "Отмена". Calling advance on every step is cheap: the
// dialog is touched only now and then. Made by DialogServices::progress; the work ends when it is
// destroyed, which closes the dialog.
class Progress
{
public:
    virtual ~Progress() = default;
    // done of the total steps given when the work began (0 when that was not known). False once
    // the storekeeper has asked to stop work that may be stopped; the work then stops at the next
    // point where nothing is left half done, and says what it did.
    virtual bool advance(qint64 done) = 0;
    // What is being done now ("Сохранение: записано 3000 строк из 100000").
    virtual void setText(const QString& what) = 0;
};

// A progress that shows nothing and is never asked to stop: what services without windows give.
class SilentProgress : public Progress
{
public:
    bool advance(qint64) override { return true; }
    void setText(const QString&) override {}
};

} // namespace platform
