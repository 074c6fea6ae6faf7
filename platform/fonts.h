#pragma once

#include <QFont>

class QWidget;

namespace platform {

// Substitutes installed metric twins for the designed typefaces "Arial Narrow", "Arial" and
// "MS Sans Serif", so that the designed layout keeps its proportions, and makes the windows'
// default font, "MS Sans Serif" at 11 pixels, the application's: menus, lists that drop down
// and message boxes are windows of their own and take the application's font, not a window's.
void installDesignedFonts();

// The windows are designed with fonts in pixels, which a form file cannot express: a control
// there carries its typeface and style in its font and its pixel size in the dynamic property
// "pixelSize". This applies those sizes to the window and every control in it; every other
// control, and the list of every combo box, follows the font of the control it stands in.
void applyDesignedPixelSizes(QWidget* window);

// The designed default font of the windows: "MS Sans Serif", 11 pixels.
QFont designedDefaultFont();

} // namespace platform
