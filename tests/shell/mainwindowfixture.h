#pragma once

// The program's whole window set on a test session, the five windows created as start-up
// creates them, the main window shown.

#include "app/startup.h"
#include "tests/support/mainwindowtest.h"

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
