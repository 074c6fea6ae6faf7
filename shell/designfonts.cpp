#include "shell/designfonts.h"

#include <QFont>
#include <QVariant>
#include <QWidget>

namespace shell {

namespace {

void applyOne(QWidget* widget)
{
    const QVariant size = widget->property("pixelSize");
    if (!size.isValid())
        return;
    QFont font = widget->font();
    font.setPixelSize(size.toInt());
    widget->setFont(font);
}

} // namespace

void applyDesignedPixelSizes(QWidget* window)
{
    // The window first: controls without a size of their own take it from there.
    applyOne(window);
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* child : children)
        applyOne(child);
}

} // namespace shell
