/*
 * Supplies the program's icons and two widgets that show them. picture() asks the icon theme by
 * name and falls back to a drawn icon, whose engine keeps only which picture it is and redraws it
 * for each requested size. PictureButton and PictureBox get their icons through picture(), and the
 * box turns mouse presses and releases into clicks itself. A new Picture value needs a case in
 * both draw() and themeName(), as neither switch has a default.
 */
#include "platform/pictures.h"

#include <QEvent>
#include <QIconEngine>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace platform {

namespace {

// Draws one picture at any size, in a 16 x 16 design grid.
class DrawnIconEngine : public QIconEngine
{
public:
    explicit DrawnIconEngine(Picture which) : m_which(which) {}

    // QIcon calls this when a shared icon has to be detached; the picture's value is the engine's
    // whole state.
    QIconEngine* clone() const override { return new DrawnIconEngine(m_which); }
    QString key() const override { return QStringLiteral("sklad-drawn"); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap holds undefined pixels, and the drawings leave much of the square
        // uncovered.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The painter belongs to the caller, so the scale, opacity, pen and brush set below must
        // not outlast this call.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The drawing stays square and centred. A 32 x 22 rectangle gives side 22, a shift of 5 to
        // the right and none down, and a scale of 22 / 16 = 1.375. The shift comes before the
        // scale because it is in the caller's units.
        const int side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 16.0, side / 16.0);
        // Only the disabled mode looks different; active and selected icons are drawn like normal
        // ones, and the on/off state is ignored.
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        draw(*painter);
        painter->restore();
    }

private:
    static inline const QColor blue{30, 70, 170};
    static inline const QColor green{20, 140, 40};

    // Widths are in grid units and grow with the icon: 1.8 becomes 3.6 pixels at 32 x 32.
    static QPen pen(const QColor& color, qreal width = 1.0)
    {
        QPen result(color, width);
        result.setCapStyle(Qt::RoundCap);
        result.setJoinStyle(Qt::RoundJoin);
        return result;
    }

    // Leaves its grey pen and white brush set, so whoever draws on the sheet must choose their
    // own.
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
        // An open path is still filled as if closed. With the white brush left by sheet() the tick
        // would get a white triangle inside it.
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(3, 8.5);
        path.lineTo(6.5, 12);
        path.lineTo(13, 4);
        p.drawPath(path);
    }

    // a floppy disk
    static void drawSave(QPainter& p)
    {
        p.setPen(pen(QColor(20, 30, 80), 0.8));
        p.setBrush(blue);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 1.5, 8, 5.5));
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(QRectF(4.5, 9.5, 7, 5));
        // Painted after the white label it lies on, which would otherwise cover it.
        p.setBrush(blue);
        p.drawRect(QRectF(9, 2.5, 1.8, 3.5));
    }

    // an open door with an arrow going out
    static void drawExit(QPainter& p)
    {
        p.setPen(pen(QColor(80, 50, 20), 0.8));
        p.setBrush(QColor(150, 100, 50));
        p.drawRect(QRectF(2, 1.5, 7, 13));
        p.setBrush(QColor(110, 70, 30));
        QPolygonF door;
        door << QPointF(2, 1.5) << QPointF(6, 3) << QPointF(6, 16) << QPointF(2, 14.5);
        p.drawPolygon(door);
        // The three strokes end at the same point, (14, 8), to form the tip; moving the arrow
        // means changing that point in each of them.
        p.setPen(pen(green, 1.8));
        p.drawLine(QPointF(8.5, 8), QPointF(14, 8));
        p.drawLine(QPointF(11.5, 5.5), QPointF(14, 8));
        p.drawLine(QPointF(11.5, 10.5), QPointF(14, 8));
    }

    // a sheet with a small bar chart
    static void drawReport(QPainter& p)
    {
        sheet(p);
        // Without an outline the bars keep their width of 1.6 and gaps of 0.8. Top plus height is
        // 13 for each, which puts them on one base line.
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRect(QRectF(5, 9, 1.6, 4));
        p.setBrush(green);
        p.drawRect(QRectF(7.4, 6, 1.6, 7));
        p.setBrush(QColor(200, 60, 40));
        p.drawRect(QRectF(9.8, 4, 1.6, 9));
    }

    // a box of index cards
    static void drawIndex(QPainter& p)
    {
        // Painted from back to front: rear card, front card, box. The two lines fall at 5.8 and
        // 7.4, above the box edge at 8.5, so they stay on the visible part of the front card.
        p.setPen(pen(QColor(90, 90, 90), 0.8));
        p.setBrush(QColor(250, 240, 190));
        p.drawRect(QRectF(3, 2, 10, 8));
        p.setBrush(QColor(255, 250, 220));
        p.drawRect(QRectF(2, 4, 10, 8));
        p.setBrush(QColor(160, 110, 60));
        p.drawRect(QRectF(1, 8.5, 14, 6));
        ruledLines(p, 3.5, 10, 2, 5.8, 1.6);
    }

    // a crate with an arrow going in
    static void drawReceipt(QPainter& p)
    {
        p.setPen(pen(QColor(90, 60, 20), 0.8));
        p.setBrush(QColor(205, 160, 90));
        p.drawRect(QRectF(2, 8, 12, 6.5));
        p.drawLine(QPointF(2, 11), QPointF(14, 11));
        p.setPen(pen(green, 1.8));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 7));
        p.drawLine(QPointF(5.5, 4.5), QPointF(8, 7));
        p.drawLine(QPointF(10.5, 4.5), QPointF(8, 7));
    }

    // a ruled table
    static void drawAllRecords(QPainter& p)
    {
        p.setPen(pen(QColor(90, 90, 90), 0.8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2, 13, 12));
        p.setBrush(QColor(200, 215, 240));
        p.drawRect(QRectF(1.5, 2, 13, 3));
        // The divider still uses the grey outline pen; ruledLines() then sets its own and rules at
        // 7.5, 9.7 and 11.9, below the heading band that ends at 5.
        p.drawLine(QPointF(6, 2), QPointF(6, 14));
        ruledLines(p, 2.5, 13.5, 3, 7.5, 2.2);
    }

    // a blue cross
    static void drawClose(QPainter& p)
    {
        p.setPen(pen(blue, 2.6));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    }

    // a ruled list
    static void drawList(QPainter& p)
    {
        sheet(p);
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        // Start 4.5 and step 2.6 must match the ruledLines() call below, or the dots drift from
        // their lines. The rows fall at 4.5, 7.1, 9.7 and 12.3.
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPointF(5, 4.5 + i * 2.6), 0.7, 0.7);
        ruledLines(p, 6.5, 11.5, 4, 4.5, 2.6);
    }

    // a sheet with a green tick
    static void drawAccepted(QPainter& p)
    {
        sheet(p);
        checkMark(p, green, 1.8);
    }

    // a magnifier
    static void drawSearch(QPainter& p)
    {
        p.setPen(pen(QColor(60, 60, 60), 1.4));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
        // The handle starts just outside the lens, whose edge on the diagonal is near 9.7, and its
        // thick round end overlaps the rim so that no gap shows.
        p.setPen(pen(QColor(90, 50, 20), 2.6));
        p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    }

    // an "i" in a blue circle
    static void drawAbout(QPainter& p)
    {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QPointF(8, 8), 7, 7);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 4.5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(6.9, 7, 2.2, 6), 0.6, 0.6);
    }

    // a green tick
    static void drawOk(QPainter& p) { checkMark(p, green, 2.4); }

    void draw(QPainter& p) const
    {
        switch (m_which) {
        case Picture::Save:
            return drawSave(p);
        case Picture::Exit:
            return drawExit(p);
        case Picture::Report:
            return drawReport(p);
        case Picture::Index:
            return drawIndex(p);
        case Picture::Receipt:
            return drawReceipt(p);
        case Picture::AllRecords:
            return drawAllRecords(p);
        case Picture::Close:
            return drawClose(p);
        case Picture::List:
            return drawList(p);
        case Picture::Accepted:
            return drawAccepted(p);
        case Picture::Search:
            return drawSearch(p);
        case Picture::About:
            return drawAbout(p);
        case Picture::Ok:
            return drawOk(p);
        }
    }

    Picture m_which;
};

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
    // Reached only for a value outside the enumeration.
    return {};
}

} // namespace

QIcon drawnPicture(Picture which)
{
    // The icon takes ownership of the engine and deletes it.
    return QIcon(new DrawnIconEngine(which));
}

QIcon picture(Picture which)
{
    // The drawn icon is made on every call, but it is cheap: nothing is painted until the icon is
    // shown.
    return QIcon::fromTheme(themeName(which), drawnPicture(which));
}

PictureButton::PictureButton(QWidget* parent) : QPushButton(parent)
{
    // Qt makes push buttons inside a dialog auto-default, which would let Enter press them.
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
    // A plain widget does not know that its look depends on m_icon, so the repaint has to be asked
    // for.
    update();
}

bool PictureBox::event(QEvent* event)
{
    // QWidget::setToolTip() is not virtual, but it sends this event, so the name follows however
    // the tip is set. An accessible name given separately lasts only until the next tip change.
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
    // Pressing another button while the left one is held clears the flag and so cancels the click.
    // Accepting the event keeps it from the parent widget.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The left button must have gone down on the box and come up inside it; dragging off before
    // letting go cancels the click, as with a push button.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // The state is settled before the signal goes out, so a slot that opens a dialog finds no
    // press pending.
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

} // namespace platform
