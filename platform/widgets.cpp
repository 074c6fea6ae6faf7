/*
 * Gives windows their pictures, fonts, colours and resizing behaviour. Pictures come from the icon
 * theme, with an engine that draws them as vectors for the fallback. Anchored controls are moved
 * by one helper object per parent, which filters the parent's resize events and compares each new
 * size with the last one it followed. Fonts take two steps: the application-wide substitutes and
 * default first, then the pixel sizes stored as properties on the controls of a finished window.
 */
#include "platform/widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIconEngine>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {

// Draws one picture at any size, in a 16 x 16 design grid.
class DrawnIconEngine : public QIconEngine
{
public:
    explicit DrawnIconEngine(Picture which) : m_which(which) {}

    // QIcon owns its engine and asks for a copy when a shared icon is about to be changed; the
    // picture is all the state there is to copy.
    QIconEngine* clone() const override { return new DrawnIconEngine(m_which); }
    QString key() const override { return QStringLiteral("sklad-drawn"); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined contents, and the drawings leave much of their square
        // uncovered.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The drawing stays square and centred: in a rectangle of 32 x 24 the side is 24, the
        // origin moves 4 to the right, and each design unit becomes 1.5 pixels.
        const int side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 16.0, side / 16.0);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        draw(*painter);
        painter->restore();
    }

private:
    static QPen pen(const QColor& color, qreal width = 1.0)
    {
        QPen result(color, width);
        result.setCapStyle(Qt::RoundCap);
        result.setJoinStyle(Qt::RoundJoin);
        return result;
    }

    // Leaves its own pen and brush set, as the other helpers do, so what is drawn after it has to
    // choose its own.
    static void sheet(QPainter& p)
    {
        p.setPen(pen(QColor(90, 90, 90), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 1.5, 10, 13));
    }

    static void ruledLines(QPainter& p, qreal left, qreal right, int count, qreal top, qreal step)
    {
        p.setPen(pen(QColor(40, 80, 160), 0.9));
        for (int i = 0; i < count; ++i)
            p.drawLine(QPointF(left, top + i * step), QPointF(right, top + i * step));
    }

    static void checkMark(QPainter& p, const QColor& color, qreal width)
    {
        p.setPen(pen(color, width));
        // drawPath() also fills an open path, so the white brush left by sheet() would paint over
        // the inside of the tick.
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(3, 8.5);
        path.lineTo(6.5, 12);
        path.lineTo(13, 4);
        p.drawPath(path);
    }

    // Later shapes cover earlier ones, so the order within a case matters. Coordinates are in the
    // 16 x 16 grid that paint() has set up. A new Picture needs a case here and one in
    // themeName(); without the first its fallback is blank.
    void draw(QPainter& p) const
    {
        const QColor blue(30, 70, 170);
        const QColor green(20, 140, 40);
        switch (m_which) {
        case Picture::Save: // a floppy disk
            p.setPen(pen(QColor(20, 30, 80), 0.8));
            p.setBrush(blue);
            p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 1.5, 8, 5.5));
            p.setBrush(QColor(190, 190, 190));
            p.drawRect(QRectF(4.5, 9.5, 7, 5));
            p.setBrush(blue);
            p.drawRect(QRectF(9, 2.5, 1.8, 3.5));
            break;
        case Picture::Exit: { // an open door with an arrow going out
            p.setPen(pen(QColor(80, 50, 20), 0.8));
            p.setBrush(QColor(150, 100, 50));
            p.drawRect(QRectF(2, 1.5, 7, 13));
            p.setBrush(QColor(110, 70, 30));
            QPolygonF door;
            door << QPointF(2, 1.5) << QPointF(6, 3) << QPointF(6, 16) << QPointF(2, 14.5);
            p.drawPolygon(door);
            p.setPen(pen(green, 1.8));
            p.drawLine(QPointF(8.5, 8), QPointF(14, 8));
            p.drawLine(QPointF(11.5, 5.5), QPointF(14, 8));
            p.drawLine(QPointF(11.5, 10.5), QPointF(14, 8));
            break;
        }
        case Picture::Report: // a sheet with a small bar chart
            sheet(p);
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            // The three bars stand on one base line: 9 + 4, 6 + 7 and 4 + 9 all end at 13.
            p.drawRect(QRectF(5, 9, 1.6, 4));
            p.setBrush(green);
            p.drawRect(QRectF(7.4, 6, 1.6, 7));
            p.setBrush(QColor(200, 60, 40));
            p.drawRect(QRectF(9.8, 4, 1.6, 9));
            break;
        case Picture::Index: // a box of index cards
            p.setPen(pen(QColor(90, 90, 90), 0.8));
            p.setBrush(QColor(250, 240, 190));
            p.drawRect(QRectF(3, 2, 10, 8));
            p.setBrush(QColor(255, 250, 220));
            p.drawRect(QRectF(2, 4, 10, 8));
            // The box comes after both cards and hides their lower part from 8.5 down; the two
            // lines, at 5.8 and 7.4, lie on the part of the front card still seen.
            p.setBrush(QColor(160, 110, 60));
            p.drawRect(QRectF(1, 8.5, 14, 6));
            ruledLines(p, 3.5, 10, 2, 5.8, 1.6);
            break;
        case Picture::Receipt: { // a crate with an arrow going in
            p.setPen(pen(QColor(90, 60, 20), 0.8));
            p.setBrush(QColor(205, 160, 90));
            p.drawRect(QRectF(2, 8, 12, 6.5));
            p.drawLine(QPointF(2, 11), QPointF(14, 11));
            p.setPen(pen(green, 1.8));
            p.drawLine(QPointF(8, 1.5), QPointF(8, 7));
            p.drawLine(QPointF(5.5, 4.5), QPointF(8, 7));
            p.drawLine(QPointF(10.5, 4.5), QPointF(8, 7));
            break;
        }
        case Picture::AllRecords: // a ruled table
            p.setPen(pen(QColor(90, 90, 90), 0.8));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 2, 13, 12));
            p.setBrush(QColor(200, 215, 240));
            p.drawRect(QRectF(1.5, 2, 13, 3));
            p.drawLine(QPointF(6, 2), QPointF(6, 14));
            // The lines fall at 7.5, 9.7 and 11.9, between the header band, which ends at 5, and
            // the frame's bottom at 14.
            ruledLines(p, 2.5, 13.5, 3, 7.5, 2.2);
            break;
        case Picture::Close: // a blue cross
            p.setPen(pen(blue, 2.6));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
        case Picture::List: // a ruled list
            sheet(p);
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            // The dots use the same start and step as the lines below, 4.5 and 2.6, so each dot
            // sits level with its line.
            for (int i = 0; i < 4; ++i)
                p.drawEllipse(QPointF(5, 4.5 + i * 2.6), 0.7, 0.7);
            ruledLines(p, 6.5, 11.5, 4, 4.5, 2.6);
            break;
        case Picture::Accepted: // a sheet with a green tick
            sheet(p);
            checkMark(p, green, 1.8);
            break;
        case Picture::Search: // a magnifier
            p.setPen(pen(QColor(60, 60, 60), 1.4));
            p.setBrush(QColor(200, 230, 255));
            p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
            p.setPen(pen(QColor(90, 50, 20), 2.6));
            p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
            break;
        case Picture::About: { // an "i" in a blue circle
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            p.drawEllipse(QPointF(8, 8), 7, 7);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(8, 4.5), 1.2, 1.2);
            p.drawRoundedRect(QRectF(6.9, 7, 2.2, 6), 0.6, 0.6);
            break;
        }
        case Picture::Ok: // a green tick
            checkMark(p, green, 2.4);
            break;
        }
    }

    Picture m_which;
};

// There is no default case, so a compiler can warn of a Picture left out. A value outside the enum
// gives an empty name.
QString themeName(Picture which)
{
    switch (which) {
    case Picture::Save:
        return QStringLiteral("document-save");
    case Picture::Exit:
        return QStringLiteral("application-exit");
    case Picture::Report:
        return QStringLiteral("x-office-spreadsheet");
    case Picture::Index:
        return QStringLiteral("x-office-address-book");
    case Picture::Receipt:
        return QStringLiteral("go-down");
    case Picture::AllRecords:
        return QStringLiteral("view-list-details");
    case Picture::Close:
        return QStringLiteral("window-close");
    case Picture::List:
        return QStringLiteral("view-list");
    case Picture::Accepted:
        return QStringLiteral("dialog-ok-apply");
    case Picture::Search:
        return QStringLiteral("edit-find");
    case Picture::About:
        return QStringLiteral("help-about");
    case Picture::Ok:
        return QStringLiteral("dialog-ok");
    }
    return {};
}

} // namespace

QIcon drawnPicture(Picture which)
{
    // The icon takes ownership of the engine.
    return QIcon(new DrawnIconEngine(which));
}

QIcon picture(Picture which)
{
    return QIcon::fromTheme(themeName(which), drawnPicture(which));
}

PictureButton::PictureButton(QWidget* parent) : QPushButton(parent)
{
    // Inside a QDialog push buttons are auto-default unless told otherwise, and Enter would then
    // press one of them.
    setAutoDefault(false);
    setDefault(false);
    setIconSize(QSize(22, 22));
}

void PictureButton::setPicture(Picture which)
{
    setIcon(picture(which));
}

// ---------------------------------------------------------------------------------------------
// PictureBox

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(Picture which)
{
    setIcon(picture(which));
}

void PictureBox::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // The new icon does not show by itself; this asks for a repaint.
    update();
}

bool PictureBox::event(QEvent* event)
{
    // Hooked to the event rather than to a setter, so the accessible name follows the tool tip
    // however it is set, from a form as well as from code.
    if (event->type() == QEvent::ToolTipChange)
        setAccessibleName(toolTip());
    return QWidget::event(event);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_icon.paint(&painter, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the flag, so that left press no
    // longer ends in a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs press and release of the left button, the release inside the box: dragging off
    // before letting go cancels it. The result is taken before the flag is cleared, and the signal
    // comes last, when the box's own state is settled.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

// ---------------------------------------------------------------------------------------------
// Anchors

namespace {

// One per parent: moves and sizes the anchored children when the parent's size changes.
class AnchorKeeper : public QObject
{
public:
    explicit AnchorKeeper(QWidget* parent)
        : QObject(parent), m_parent(parent), m_size(parent->size())
    {
        // The class has no Q_OBJECT, so setAnchors() finds the keeper by this name and casts it.
        // No other direct child of the parent may carry the name.
        setObjectName(QStringLiteral("platformAnchorKeeper"));
        parent->installEventFilter(this);
    }

    void add(QWidget* control, int anchors)
    {
        // Anchoring a control a second time replaces its entry; two entries would move it twice
        // for each resize.
        std::erase_if(m_controls, [control](const Entry& e) { return e.control == control; });
        Entry entry{control, anchors, {}, {}, {}};
        // Measured against the last size followed, not the parent's current one, because the next
        // change is reckoned from m_size too.
        rebase(entry, m_size);
        m_controls.push_back(entry);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize)
            follow(m_parent->size());
        // The event is only watched: the parent still handles its resize itself.
        return false;
    }

private:
    struct Entry
    {
        QPointer<QWidget> control;
        int anchors;
        QRectF wanted;  // where the anchors put it, unclamped
        QRect applied;  // what was last set
        QPointF centre; // as fractions of the parent's size, for an axis without anchors
    };

    // Takes the control's present geometry as the new starting point. parentSize must be the size
    // that geometry was laid out for, or the centre fraction comes out wrong.
    static void rebase(Entry& entry, const QSize& parentSize)
    {
        const QRect g = entry.control->geometry();
        entry.wanted = QRectF(g);
        entry.applied = g;
        // At least 1, as a parent without width or height would otherwise mean a division by zero.
        const QSizeF size(std::max(parentSize.width(), 1), std::max(parentSize.height(), 1));
        entry.centre = QPointF((g.x() + g.width() / 2.0) / size.width(),
                               (g.y() + g.height() / 2.0) / size.height());
    }

    static void followAxis(qreal& start, qreal& length, qreal delta, bool low, bool high,
                           qreal centreFraction, int newSize)
    {
        // With the parent going from 200 to 260 wide, both anchors make a width of 100 into 160,
        // the right one alone adds 60 to x, and the left one alone changes nothing. With neither,
        // a control at 40, 20 wide, has its centre at 0.25 and moves to 0.25 * 260 - 10 = 55.
        if (low && high)
            length += delta;
        else if (high)
            start += delta;
        else if (!low)
            start = centreFraction * newSize - length / 2.0;
    }

    void follow(const QSize& size)
    {
        if (size == m_size)
            return;
        const QSize old = m_size;
        m_size = size;
        // A control may have been deleted since the last resize; its QPointer is then null and
        // must go before the loop uses it.
        std::erase_if(m_controls, [](const Entry& e) { return e.control.isNull(); });
        for (Entry& entry : m_controls) {
            if (entry.control->geometry() != entry.applied)
                rebase(entry, old); // moved by the program since: its new place counts
            qreal x = entry.wanted.x(), y = entry.wanted.y();
            qreal w = entry.wanted.width(), h = entry.wanted.height();
            followAxis(x, w, size.width() - old.width(), entry.anchors & AnchorLeft,
                       entry.anchors & AnchorRight, entry.centre.x(), size.width());
            followAxis(y, h, size.height() - old.height(), entry.anchors & AnchorTop,
                       entry.anchors & AnchorBottom, entry.centre.y(), size.height());
            // Kept unrounded and unclamped, so rounding does not add up over many resizes and
            // shrinking can be undone: a stretched width of 30 in a parent 50 narrower is wanted
            // as -20 and applied as 0, and growing by 50 gives 30 again.
            entry.wanted = QRectF(x, y, w, h);
            entry.applied =
                QRect(qRound(x), qRound(y), std::max(qRound(w), 0), std::max(qRound(h), 0));
            entry.control->setGeometry(entry.applied);
        }
    }

    QWidget* m_parent;
    QSize m_size;
    std::vector<Entry> m_controls;
};

} // namespace

void setAnchors(QWidget* control, int anchors)
{
    QWidget* parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        return;
    // Direct children only: a deeper search could find the keeper of a nested panel, which watches
    // that panel's size instead.
    auto* keeper = static_cast<AnchorKeeper*>(parent->findChild<QObject*>(
        QStringLiteral("platformAnchorKeeper"), Qt::FindDirectChildrenOnly));
    if (!keeper)
        keeper = new AnchorKeeper(parent);
    keeper->add(control, anchors);
}

// ---------------------------------------------------------------------------------------------
// Fonts and colours

QFont designedDefaultFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    // Pixels, not points, so the text keeps its size against the layout whatever the screen's
    // resolution.
    font.setPixelSize(11);
    return font;
}

void installDesignedFonts()
{
    // A PC without the designed typefaces (a Windows one without Arial Narrow, Wine) gets their
    // metric twins from the fonts folder the program is shipped with; Linux has them installed.
    const QDir shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    // If the folder does not exist the list is empty and nothing is added.
    for (const QString& file : shipped.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(shipped.filePath(file));
    // A substitution takes effect only where the named family is missing, so an installed typeface
    // still wins.
    QFont::insertSubstitution(QStringLiteral("Arial Narrow"),
                              QStringLiteral("Liberation Sans Narrow"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // Needs the application object to exist, as does the path above. Comes after the
    // substitutions, so the default font can already be matched through them.
    QApplication::setFont(designedDefaultFont());
}

void setSkyBlue(QWidget* window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, skyBlue);
    window->setPalette(palette);
    // A child widget does not paint its palette's window colour unless this is set; a top-level
    // window does so anyway.
    window->setAutoFillBackground(true);
}

} // namespace platform

namespace platform {

namespace {

// Changes only the size: typeface and style stay as the widget has them. Setting the font also
// marks the widget with Qt::WA_SetFont, which applyDesignedPixelSizes() looks at afterwards.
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

// Call it once the window is fully built: it sees only the controls and properties that exist by
// then, and a control added later gets no size from its property.
void applyDesignedPixelSizes(QWidget* window)
{
    // The window first: controls without a size of their own take it from there.
    applyOne(window);
    // The search goes through all levels, so controls inside nested panels are included.
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* child : children)
        applyOne(child);
    // A second pass, because only after all sizes are set is it settled which controls have a font
    // of their own. An empty QFont sets nothing itself, so the control inherits again; child
    // windows are left out, as they do not inherit from their parent.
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
