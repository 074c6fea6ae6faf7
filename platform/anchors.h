#pragma once

class QWidget;

namespace platform {

// Keeps a control's distance to its parent's right and/or bottom edge (and with both left and
// right, its width follows the parent) when the parent is resized. Left/top anchoring is Qt's
// default for absolutely placed widgets. With neither left nor right (or neither top nor
// bottom) the control keeps its relative position along that axis: its centre stays at the
// same fraction of the parent's width (height). Call it once the control and its parent have
// their designed geometry; a control moved by the program later keeps the new place as its
// starting point.
enum Anchor
{
    AnchorLeft = 1,
    AnchorTop = 2,
    AnchorRight = 4,
    AnchorBottom = 8
};
void setAnchors(QWidget* control, int anchors);

} // namespace platform
