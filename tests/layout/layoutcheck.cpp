/*
 * Measures a live window widget by widget and collects a line of text for each place where a
 * caption is cut or controls collide. faults() creates one Report and passes it down through
 * checkControls(), which compares the places of a parent's children, sends the visible ones to the
 * check for their class, and then descends into plain containers. Most checks ask the widget's
 * style for the rectangle left to the text, measure the text in the widget's font and hand both
 * numbers to the Report, which stays silent when they fit. Hidden widgets are skipped, so the
 * window must be on screen first.
 */
#include "tests/layout/layoutcheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTest>
#include <algorithm>

namespace layoutcheck {

namespace {

QString quoted(const QString& text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

QString windowName(const QWidget* window)
{
    return window->objectName() + QLatin1Char(' ') + quoted(window->windowTitle());
}

// A control without an object name is reported by its class, for example QLabel, so two unnamed
// controls of the same class read alike in the faults.
QString controlName(const QObject* control)
{
    return control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                           : control->objectName();
}

// What a caption shows: the mnemonic marks are not drawn, and trailing blanks show nothing.
QString shownText(QString text)
{
    // The doubled mark is parked as \x01 before the single marks go, or a literal ampersand would
    // vanish with the mnemonics. "Save && &Close " turns into "Save \x01 Close " and ends as "Save
    // & Close" after the trailing blank is chopped.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// Gathers the faults of one window in the order the checks find them. The checks share it by
// reference and hand over what they measured; tooSmall() and twinFont() decide whether that is a
// fault, so callers need no condition of their own.
class Report
{
public:
    explicit Report(const QWidget* window) : m_window(windowName(window)) {}

    void add(const QString& fault) { m_faults << m_window + QStringLiteral(": ") + fault; }

    // The text needs `needed` pixels along one axis and gets `room`.
    void tooSmall(const QString& what, const QString& text, const char* axis, int needed, int room)
    {
        // An exact fit is no fault: 80 px of text in 80 px of room passes, while 83 px in the same
        // room is reported as 3 px cut.
        if (needed <= room)
            return;
        add(QStringLiteral("%1 %2 needs %3 px %4, has %5: %6 px cut")
                .arg(what, quoted(text))
                .arg(needed)
                .arg(QString::fromLatin1(axis))
                .arg(room)
                .arg(needed - room));
    }

    // Every caption is drawn in one of the installed twins of the designed typefaces.
    void twinFont(const QString& what, const QFont& font)
    {
        // QFontInfo names the family the system really matched, where QFont would only repeat the
        // one asked for, so a silent substitution shows up here. The prefix test also accepts
        // relatives such as Liberation Sans Narrow.
        const QString family = QFontInfo(font).family();
        if (!family.startsWith(QStringLiteral("Liberation Sans")))
            add(QStringLiteral("%1 is drawn in %2, not in a twin of a designed typeface")
                    .arg(what, family));
    }

    QStringList faults() const { return m_faults; }

private:
    QString m_window;
    QStringList m_faults;
};

// The text's ink, vertically centred in `room` as the styles draw a single line, must lie
// inside `clip` (the widget's own rectangle: nothing is drawn beyond it).
void checkInkHeight(Report& report, const QString& what, const QString& text, const QFont& font,
                    const QRect& room, const QRect& clip)
{
    const QFontMetrics metrics(font);
    // The rectangle is relative to the baseline, so its top is normally negative. It covers just
    // the pixels of these letters, so a caption without tall letters or descenders is not blamed
    // for parts of the line it leaves blank.
    const QRect ink = metrics.tightBoundingRect(text);
    // The full line height is centred, not the ink. With a room 20 px high from 0, a line height
    // of 16 and an ascent of 12, the baseline is 0 + 2 + 12 = 14, and ink from -10 to 2 covers
    // rows 4 to 16. In a room lower than the line the halved difference is negative and the text
    // moves up out of the room, which is a fault only once it leaves the clip.
    const int baseline = room.top() + (room.height() - metrics.height()) / 2 + metrics.ascent();
    const int top = baseline + ink.top();
    const int bottom = baseline + ink.bottom();
    if (top < clip.top())
        report.add(QStringLiteral("%1 %2 is cut at its top edge by %3 px")
                       .arg(what, quoted(text))
                       .arg(clip.top() - top));
    // QRect::bottom() is the last row inside the rectangle, for the ink and the clip alike, so the
    // plain difference counts the lost rows: ink down to row 21 in a clip ending at row 19 loses 2
    // px.
    if (bottom > clip.bottom())
        report.add(QStringLiteral("%1 %2 is cut at its bottom edge by %3 px")
                       .arg(what, quoted(text))
                       .arg(bottom - clip.bottom()));
}

// Where a label draws its text, in its parent's coordinates.
QRect labelTextRect(const QLabel* label)
{
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    const QFontMetrics metrics(label->font());
    const QSize size = metrics.size(0, shownText(label->text()));
    // The layout direction matters because left and right alignment swap in a right-to-left
    // layout. Text 50 px wide, aligned right in a room 200 px wide, starts 150 px into that room.
    const QRect text =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, room);
    // Moving by the label's position makes the result comparable with the geometry() of its
    // siblings, which is what coveredRect() returns for other controls.
    return text.translated(label->pos());
}

void checkLabel(Report& report, const QLabel* label)
{
    // The measurements below treat the caption as one line, which says nothing about text that
    // wraps. A label without text, such as one holding a picture, has nothing to measure.
    if (label->text().isEmpty() || label->wordWrap())
        return;
    const QString what = QStringLiteral("label ") + controlName(label);
    const QString text = shownText(label->text());
    report.twinFont(what, label->font());
    const QFontMetrics metrics(label->font());
    // The same room as in labelTextRect(), but left in the label's own coordinates, so the clip
    // passed on below has to be rect() and not geometry().
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    report.tooSmall(what, text, "wide", metrics.horizontalAdvance(text), room.width());
    checkInkHeight(report, what, text, label->font(), room, label->rect());
}

void checkPushButton(Report& report, const QPushButton* button)
{
    QStyleOptionButton option;
    // initFrom() copies the general state of the widget, such as its rectangle, direction and font
    // metrics. What is specific to a button has to be filled in by hand, because the style reads
    // it from the option.
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    option.features = button->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QString what = QStringLiteral("button ") + controlName(button);
    const QString text = shownText(button->text());
    report.twinFont(what, button->font());
    const QFontMetrics metrics(button->font());
    // The picture stands left of the caption with 4 px between them, as the styles draw it.
    const int picture = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    // Picture and caption share one width: a 16 px icon takes 20 px with its gap, so a caption of
    // 60 px needs a room of 80 px.
    report.tooSmall(what, text, "wide", metrics.horizontalAdvance(text) + picture, room.width());
    if (!button->icon().isNull())
        report.tooSmall(what + QStringLiteral(" picture of"), text, "high",
                        button->iconSize().height(), room.height());
    checkInkHeight(report, what, text, button->font(), room, button->rect());
}

// Serves check boxes and radio buttons, which differ here just in the style element that gives the
// caption's room beside the indicator and in the word used in the report.
void checkOption(Report& report, const QAbstractButton* button, QStyle::SubElement contents,
                 const char* kind)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const QString what = QString::fromLatin1(kind) + QLatin1Char(' ') + controlName(button);
    const QString text = shownText(button->text());
    report.twinFont(what, button->font());
    const QFontMetrics metrics(button->font());
    report.tooSmall(what, text, "wide", metrics.horizontalAdvance(text), room.width());
    checkInkHeight(report, what, text, button->font(), room, button->rect());
}

QStyleOptionGroupBox groupBoxOption(const QGroupBox* box)
{
    // Rebuilds the description of the box that the style needs to place the title and the
    // contents. The sub-controls must match what the box really has, since a title or check box
    // that is named or left out by mistake can shift the rectangles that checkGroupBox() compares
    // against.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame;
    if (!box->title().isEmpty())
        option.subControls |= QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    option.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    return option;
}

void checkGroupBox(Report& report, const QGroupBox* box)
{
    const QStyleOptionGroupBox option = groupBoxOption(box);
    const QStyle* style = box->style();
    const QRect label =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QRect contents =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
    const QString what = QStringLiteral("group title of ") + controlName(box);
    const QString text = shownText(box->title());
    if (!text.isEmpty()) {
        report.twinFont(what, box->font());
        const QFontMetrics metrics(box->font());
        // The style's title rectangle may run past the box, where nothing is drawn. A title
        // rectangle 120 px wide starting at 8 in a box of 100 px therefore offers min(120, 92) =
        // 92 px.
        report.tooSmall(what, text, "wide", metrics.horizontalAdvance(text),
                        std::min(label.width(), box->width() - label.left()));
        checkInkHeight(report, what, text, box->font(), label, box->rect());
    }
    // The controls inside stay in the room the style leaves inside the frame's lines and
    // below the title.
    const QRect inside = contents;
    // Direct children suffice: their geometry is in the box's coordinates, like the rectangles
    // from the style, and deeper children are compared with their own parent when checkControls()
    // descends.
    for (const QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        const QRect place = child->geometry();
        const QString name = controlName(child);
        if (place.top() < inside.top())
            report.add(QStringLiteral("%1 overlaps the top line of the frame %2 by %3 px")
                           .arg(name, controlName(box))
                           .arg(inside.top() - place.top()));
        if (place.bottom() > inside.bottom())
            report.add(QStringLiteral("%1 overlaps the bottom line of the frame %2 by %3 px")
                           .arg(name, controlName(box))
                           .arg(place.bottom() - inside.bottom()));
        if (place.left() < inside.left() || place.right() > inside.right())
            report.add(QStringLiteral("%1 overlaps a side line of the frame %2")
                           .arg(name, controlName(box)));
        // Both rows count, hence the 1 added below: a title ending at row 15 and a control
        // starting at row 12 share rows 12 to 15, which is 4 px. An untitled box has no title to
        // run into.
        if (!text.isEmpty() && place.intersects(label))
            report.add(QStringLiteral("%1 overlaps the title of %2 by %3 px")
                           .arg(name, controlName(box))
                           .arg(label.bottom() - place.top() + 1));
    }
}

void checkComboBox(Report& report, QComboBox* combo)
{
    const QString what = QStringLiteral("combo box ") + controlName(combo);
    report.twinFont(what, combo->font());
    const QFontMetrics metrics(combo->font());
    // The entry stands in the box's text field: the line edit of an editable box, which keeps
    // 2 px on either side, or the field the style gives.
    int room = 0;
    if (const QLineEdit* edit = combo->lineEdit()) {
        const QMargins margins = edit->textMargins();
        room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
    } else {
        // The style must be told that the box is not editable and whether it has a frame, as both
        // can change the size of the field it returns.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = combo->hasFrame();
        room =
            combo->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                .width();
    }
    // All entries are measured, not just the current one, because the user can select any of them
    // and the box then has to show it whole.
    for (int i = 0; i < combo->count(); ++i) {
        const QString entry = shownText(combo->itemText(i));
        report.tooSmall(what + QStringLiteral(" entry"), entry, "wide",
                        metrics.horizontalAdvance(entry), room);
    }

    // The list that drops down shows the entries in the box's own font, each one whole.
    QAbstractItemView* list = combo->view();
    // Resolved fonts are compared, so a list whose font is requested differently but ends up with
    // the same family and pixel size passes.
    const QFontInfo boxFont(combo->font());
    const QFontInfo listFont(list->font());
    if (listFont.pixelSize() != boxFont.pixelSize() || listFont.family() != boxFont.family())
        report.add(QStringLiteral("%1 drops down in %2 %3 px, the box shows %4 %5 px")
                       .arg(what, listFont.family())
                       .arg(listFont.pixelSize())
                       .arg(boxFont.family())
                       .arg(boxFont.pixelSize()));
    // An empty box has no entries to measure, so its list is not opened.
    if (combo->count() == 0)
        return;
    // The list gets its final size and rows when it drops down, so the cells can be measured only
    // while it is open. The short wait lets pending layout events run, and hidePopup() below puts
    // the box back as it was.
    combo->showPopup();
    QTest::qWait(1);
    const QFontMetrics listMetrics(list->font());
    // Item views keep the focus frame margin plus 1 px free on each side of a text. With a metric
    // of 2 the margin is 3, so a cell of 100 px in a viewport of 90 px leaves 90 - 6 = 84 px.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    for (int i = 0; i < combo->count(); ++i) {
        // The model column has to be the box's own, since a combo box may show a column other than
        // the first.
        const QRect cell = list->visualRect(combo->model()->index(i, combo->modelColumn()));
        const QString entry = shownText(combo->itemText(i));
        report.tooSmall(what + QStringLiteral(" list entry"), entry, "wide",
                        listMetrics.horizontalAdvance(entry),
                        std::min(cell.width(), list->viewport()->width()) - 2 * margin);
    }
    combo->hidePopup();
}

void checkHeadings(Report& report, const QTableView* grid)
{
    const QHeaderView* header = grid->horizontalHeader();
    if (!header->isVisible())
        return;
    const QStyle* style = header->style();
    const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    report.twinFont(QStringLiteral("heading of ") + controlName(grid), header->font());
    const QFontMetrics metrics(header->font());
    for (int section = 0; section < header->count(); ++section) {
        // Hidden and zero-width columns are left out on purpose: they show no heading, and
        // measuring them would report the whole text as cut.
        if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = section;
        option.text = grid->model()->headerData(section, Qt::Horizontal).toString();
        option.textAlignment = header->defaultAlignment();
        // The section is placed at the origin instead of its real position. Room and clip both
        // derive from this rectangle, so the result does not depend on scrolling or on the columns
        // before it.
        option.rect = QRect(0, 0, header->sectionSize(section), header->height());
        if (option.text.isEmpty())
            continue;
        // The label's room is what the style leaves inside the section. When the header elides, a
        // room of 80 px with a margin of 4 shrinks to 72 px, and a longer text would end in dots.
        QRect room = style->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        // The header view elides its texts this much short of the label's room.
        if (header->textElideMode() != Qt::ElideNone)
            room.setWidth(room.width() - 2 * margin);
        const QString what =
            QStringLiteral("heading of %1 column %2").arg(controlName(grid)).arg(section);
        report.tooSmall(what, option.text, "wide", metrics.horizontalAdvance(option.text),
                        room.width());
        checkInkHeight(report, what, option.text, header->font(), room, option.rect);
    }
}

void checkMenu(Report& report, const QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        // Separators are not measured as entries, but one that carries a text is reported, because
        // a style may draw that text as a section title.
        if (action->isSeparator()) {
            if (!action->text().isEmpty())
                report.add(QStringLiteral("separator %1 of the menu %2 draws the text %3")
                               .arg(controlName(action), quoted(shownText(menu->title())),
                                    quoted(action->text())));
            continue;
        }
        const QString what = QStringLiteral("menu entry ") + controlName(action);
        const QString text = shownText(action->text());
        report.twinFont(what, menu->font());
        QStyleOptionMenuItem option;
        option.initFrom(menu);
        option.text = action->text();
        option.icon = action->icon();
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.maxIconWidth = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
        const QFontMetrics metrics(menu->font());
        // The bare size of the text goes in and the style adds what it wants around it, such as
        // the icon column and the frame, so the width compared below is that of the whole entry.
        const QSize needed = menu->style()->sizeFromContents(
            QStyle::CT_MenuItem, &option, QSize(metrics.horizontalAdvance(text), metrics.height()),
            menu);
        const QRect place = menu->actionGeometry(action);
        report.tooSmall(what, text, "wide", needed.width(), place.width());
        // For the height just the font's line has to fit, not the larger size the style would
        // prefer, so a tightly packed menu is no fault.
        report.tooSmall(what, text, "high", metrics.height(), place.height());
    }
}

void checkMenuBar(Report& report, const QMenuBar* bar)
{
    for (QAction* action : bar->actions()) {
        const QString what = QStringLiteral("menu ") + controlName(action->menu());
        const QString text = shownText(action->text());
        report.twinFont(what, bar->font());
        const QRect place = bar->actionGeometry(action);
        // An entry that the bar could not place has an empty rectangle or one outside the bar. It
        // gets this one fault, since measuring its text against such a rectangle would only add
        // misleading pixel counts.
        if (place.isEmpty() || !bar->rect().contains(place)) {
            report.add(what + QStringLiteral(" ") + quoted(text) +
                       QStringLiteral(" has no room in the menu bar"));
        } else {
            const QFontMetrics metrics(bar->font());
            report.tooSmall(what, text, "wide", metrics.horizontalAdvance(text), place.width());
            checkInkHeight(report, what, text, bar->font(), place, bar->rect());
        }
        if (QMenu* menu = action->menu()) {
            // Laid out as it is when it drops down.
            menu->ensurePolished();
            menu->adjustSize();
            checkMenu(report, menu);
        }
    }
}

// The widgets whose children are the window's own controls (not the inner parts of a combo
// box, a grid or an edit).
bool holdsControls(const QWidget* widget)
{
    // The class is compared exactly, because a cast to QFrame would also match labels and item
    // views, which derive from it. A subclass without its own Q_OBJECT reports its base's
    // meta-object and so counts as a plain container.
    const QMetaObject* kind = widget->metaObject();
    return widget->isWindow() || kind == &QWidget::staticMetaObject ||
           kind == &QFrame::staticMetaObject || qobject_cast<const QGroupBox*>(widget);
}

// What of a control covers its parent: a label without a background of its own covers only
// its text.
QRect coveredRect(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // Such a label is often wider than its text, and its empty part lets what lies beneath
        // show through. A fill or a picture makes the whole rectangle count.
        if (!label->autoFillBackground() && label->pixmap().isNull())
            return labelTextRect(label);
    }
    return control->geometry();
}

bool designedOverlap(const Overlaps& designed, const QWidget* a, const QWidget* b)
{
    // The names of a pair may be given in either order. They are compared with the object names
    // alone, so the class name that controlName() falls back to never matches a pair through this
    // test.
    return std::any_of(designed.begin(), designed.end(), [&](const auto& pair) {
        return (pair.first == a->objectName() && pair.second == b->objectName()) ||
               (pair.first == b->objectName() && pair.second == a->objectName());
    });
}

void checkPlacement(Report& report, const QWidget* parent, const Overlaps& designed)
{
    std::vector<const QWidget*> controls;
    // Child windows have a place of their own on the screen, and the entries of a menu bar are
    // compared with the bar in checkMenuBar(), so neither takes part here.
    for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow() && !qobject_cast<const QMenuBar*>(child))
            controls.push_back(child);
    }
    const QRect inside = parent->rect();
    for (size_t i = 0; i < controls.size(); ++i) {
        const QRect a = coveredRect(controls[i]);
        if (!inside.contains(a)) {
            // A control 40 px wide at x = 180 in a parent of 200 px shows 20 of its 40 px. For a
            // control wholly outside, the intersection is empty and 0 px are reported. Designed
            // overlaps do not excuse this fault.
            const QRect cut = a.intersected(inside);
            report.add(QStringLiteral("%1 reaches past the edge of %2: %3 of its %4 px wide, "
                                      "%5 of its %6 px high shown")
                           .arg(controlName(controls[i]), controlName(parent))
                           .arg(cut.width())
                           .arg(a.width())
                           .arg(cut.height())
                           .arg(a.height()));
        }
        // Starting behind i visits each pair once, so an overlap is not reported a second time
        // with the names swapped.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QRect b = coveredRect(controls[j]);
            if (!a.intersects(b) || designedOverlap(designed, controls[i], controls[j]))
                continue;
            const QRect both = a.intersected(b);
            report.add(QStringLiteral("%1 and %2 overlap by %3 x %4 px")
                           .arg(controlName(controls[i]), controlName(controls[j]))
                           .arg(both.width())
                           .arg(both.height()));
        }
    }
}

void checkControls(Report& report, QWidget* parent, const Overlaps& designed)
{
    // Runs before the children are visited, so the faults of a parent's layout come ahead of those
    // of the captions inside it.
    checkPlacement(report, parent, designed);
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A hidden container ends the descent here, so nothing beneath it is checked.
        if (!child->isVisible() || child->isWindow())
            continue;
        if (auto* label = qobject_cast<QLabel*>(child))
            checkLabel(report, label);
        else if (auto* button = qobject_cast<QPushButton*>(child))
            checkPushButton(report, button);
        else if (auto* check = qobject_cast<QCheckBox*>(child))
            checkOption(report, check, QStyle::SE_CheckBoxContents, "check box");
        else if (auto* radio = qobject_cast<QRadioButton*>(child))
            checkOption(report, radio, QStyle::SE_RadioButtonContents, "option");
        else if (auto* combo = qobject_cast<QComboBox*>(child))
            checkComboBox(report, combo);
        else if (auto* grid = qobject_cast<QTableView*>(child))
            checkHeadings(report, grid);
        else if (auto* bar = qobject_cast<QMenuBar*>(child))
            checkMenuBar(report, bar);
        // Stands outside the chain above because a group box is both a control with a title and
        // frame to check and a container that the next step descends into.
        if (auto* box = qobject_cast<QGroupBox*>(child))
            checkGroupBox(report, box);
        if (holdsControls(child))
            checkControls(report, child, designed);
    }
}

} // namespace

// The window must not be null, and it must be shown: Qt calls no child visible while its window is
// hidden, so the result would be an empty list that looks like success. The list is also empty
// when all checks pass. Combo boxes drop down briefly during the call, so events are processed.
QStringList faults(QWidget* window, const Overlaps& designedOverlaps)
{
    Report report(window);
    checkControls(report, window, designedOverlaps);
    return report.faults();
}

} // namespace layoutcheck
