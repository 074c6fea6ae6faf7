#pragma once

class QWidget;

namespace shell {

// The windows are designed with fonts in pixels, which a form file cannot express: a control
// there carries its typeface and style in its font and its pixel size in the dynamic property
// "pixelSize". This applies those sizes to the window and every control in it.
void applyDesignedPixelSizes(QWidget* window);

} // namespace shell
