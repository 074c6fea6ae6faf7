#pragma once

#include <QColor>

class QWidget;

namespace platform {

// The designed sky-blue window background (166, 202, 240).
void setSkyBlue(QWidget* window);
inline const QColor skyBlue{166, 202, 240};

} // namespace platform
