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

// The least height, from `from` up, at which the control (a label, an option, a check box or a
// push button) draws its caption's glyphs inside itself, and a button its picture inside the
// room its style leaves for the contents. The designed sizes hold the glyphs as Linux' font
// engine draws them; Windows' draws some a pixel lower, and its style frames a button wider.
int heightShowingWhole(const QWidget* control, int from);

// Every label, option, check box and button of the window that is placed at its designed
// geometry (not by a layout) and would cut its caption or picture grows downwards to the height
// it needs; one that fits keeps its designed size.
void growToShowCaptionsWhole(QWidget* window);

// The designed default font of the windows: "MS Sans Serif", 11 pixels.
QFont designedDefaultFont();

} // namespace platform
