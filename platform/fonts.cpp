#include "platform/fonts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QWidget>

namespace platform {

QFont designedDefaultFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

void installDesignedFonts()
{
    // A PC without the designed typefaces (a Windows one without Arial Narrow, Wine) gets their
    // metric twins from the fonts folder the program is shipped with; Linux has them installed.
    const QDir shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString& file : shipped.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(shipped.filePath(file));
    QFont::insertSubstitution(QStringLiteral("Arial Narrow"),
                              QStringLiteral("Liberation Sans Narrow"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font = designedDefaultFont();
#ifdef Q_OS_WIN
    // Windows' font engines round every glyph's advance to whole pixels, which makes a text up
    // to a few pixels a word wider than its designed box; on Linux FreeType hints the glyphs
    // vertically only and lays them out at the typeface's own advances. The same preference
    // here (every control's font inherits it) gives Windows the same widths.
    font.setHintingPreference(QFont::PreferVerticalHinting);
#endif
    QApplication::setFont(font);
}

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
    for (QWidget* child : children) {
        // A part made before its window got its designed size (a grid's heading row among
        // them) can keep the size it took over then: it takes its parent's font again.
        if (!child->isWindow() && !child->testAttribute(Qt::WA_SetFont))
            child->setFont(QFont());
    }
    // A combo box's list is a window of its own, which takes no font from the box.
    for (QComboBox* combo : window->findChildren<QComboBox*>())
        combo->view()->window()->setFont(combo->font());
}

} // namespace platform
