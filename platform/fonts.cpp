#include "platform/fonts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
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

namespace {

// What a caption shows: the mnemonic marks are not drawn.
QString shownCaption(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Whether the glyphs of a one-line text, vertically centred in `room` as the styles and labels
// draw it, stay inside `clip`.
bool glyphsInside(const QFont& font, const QString& text, const QRect& room, const QRect& clip)
{
    if (text.trimmed().isEmpty())
        return true;
    const QFontMetrics metrics(font);
    const QRect ink = metrics.tightBoundingRect(text);
    const int baseline = room.top() + (room.height() - metrics.height()) / 2 + metrics.ascent();
    return baseline + ink.top() >= clip.top() && baseline + ink.bottom() <= clip.bottom();
}

bool showsWhole(const QWidget* control, int height)
{
    const QRect rect(0, 0, control->width(), height);
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText)
            return true;
        // The frame and the margins take the same pixels at any height.
        const QRect contents = label->contentsRect();
        const int margin = label->margin();
        const QRect room = rect.adjusted(contents.left() + margin, contents.top() + margin,
                                         contents.right() - label->width() + 1 - margin,
                                         contents.bottom() - label->height() + 1 - margin);
        return glyphsInside(label->font(), shownCaption(label->text()), room, rect);
    }
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    if (!button)
        return true;
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = rect;
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (qobject_cast<const QCheckBox*>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    } else {
        return true;
    }
    const QRect room = button->style()->subElementRect(contents, &option, button);
    if (!option.icon.isNull() && option.iconSize.height() > room.height())
        return false;
    return glyphsInside(button->font(), shownCaption(button->text()), room, rect);
}

} // namespace

int heightShowingWhole(const QWidget* control, int from)
{
    // A few pixels at most: a control that would need more is left as it is.
    for (int height = from; height <= from + 16; ++height) {
        if (showsWhole(control, height))
            return height;
    }
    return from;
}

void growToShowCaptionsWhole(QWidget* window)
{
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->isWindow() ||
            !(qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control)))
            continue;
        if (const QWidget* parent = control->parentWidget();
            parent && parent->layout() && parent->layout()->indexOf(control) >= 0)
            continue;
        const int height = heightShowingWhole(control, control->height());
        if (height > control->height())
            control->resize(control->width(), height);
    }
}

} // namespace platform
