/*
 * Paints a widget's background sky blue through its palette.
 */
#include "platform/colours.h"

#include <QPalette>
#include <QWidget>

namespace platform {

void setSkyBlue(QWidget* window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, skyBlue);
    window->setPalette(palette);
    // Without this a child widget leaves its background unfilled.
    window->setAutoFillBackground(true);
}

} // namespace platform
