#pragma once

// The program's whole window set on a test session, the five windows created as start-up
// creates them, the main window shown.

#include "app/startup.h"
#include "tests/support/mainwindowtest.h"

#include <QTimer>
#include <functional>

// The five windows, made and deleted by start-up's own functions.
struct ProgramWindows
{
    explicit ProgramWindows(platform::Session& session) { createWindows(session); }
    ~ProgramWindows() { destroyWindows(); }
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
};

class MainWindowTest : public MainWindowTestOn<ProgramWindows>
{
protected:
    // A test that calls createWindows itself leaves the windows to the tear-down too.
    void TearDown() override
    {
        MainWindowTestOn::TearDown();
        destroyWindows();
    }
};

// Runs action in the program's run loop; whether it ended the program.
inline bool endsTheProgram(const std::function<void()>& action)
{
    // Once the action has returned, a loop that nothing has told to end goes on; a moment
    // later the test ends it itself. A fence, not a measure of anything.
    QTimer goesOn;
    goesOn.setSingleShot(true);
    QObject::connect(&goesOn, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, &goesOn, [&] {
        action();
        goesOn.start(100);
    });
    return QCoreApplication::exec() == 0;
}
