#pragma once

// Real input for the window tests on the xcb platform: xdotool sends XTEST events to the X
// server, which delivers them to the program as a user's mouse and keyboard would, through the
// window system and Qt's own routing. Each call runs xdotool while the program's event loop
// keeps running, then lets the program handle what arrived.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace xinput {

// Why the real X server is missing (empty when the tests run on xcb); a test skips with it.
QString missingServer();

// Runs xdotool with these arguments, the event loop running meanwhile; false when it failed.
bool xdotool(const QStringList& arguments);

void click(QWidget* widget, QPoint local);
void clickCentre(QWidget* widget);
// Key names as xdotool takes them: "Return", "alt+Down", "F10".
void keys(const QStringList& names);
void type(const QString& text);

// The same input sent without waiting for it: for a box whose own loop must take it.
void clickLater(QWidget* widget, QPoint local);
void keysLater(const QStringList& names);

// Runs the event loop until the condition holds or the time is up; the condition's last value.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000);
// Lets the program handle what the last input set off.
void settle(int milliseconds = 150);

} // namespace xinput
