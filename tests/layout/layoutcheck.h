#pragma once

// Whether a window shows every caption whole and keeps its controls apart, measured with the
// fonts and the style the window is drawn with.
//
// A caption is whole when its text, in the widget's font, fits the room the widget's style
// gives it: labels, buttons, options, group titles, combo box entries (in the box and in its
// list), menu entries and grid headings. Two visible controls of one parent overlap when their
// rectangles meet; a label without a background of its own counts only where its text lies.
// Each fault is one line naming the window, the control and the pixels missing.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QWidget;

namespace layoutcheck {

// Controls the design places one over the other, by object name.
using Overlaps = std::vector<std::pair<QString, QString>>;

QStringList faults(QWidget* window, const Overlaps& designedOverlaps = {});

} // namespace layoutcheck
