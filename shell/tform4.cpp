/*
 * Paints the about box's header strip, credits and footer strip at run time and fits the dialog
 * around them. The constructor does nearly all the work in a fixed order: it creates the widgets,
 * applies their pixel sizes, takes over the palette, and only then draws each picture at the size
 * its label has. The drawing helpers keep no state and depend only on the size, colour or font
 * passed in.
 */
#include "shell/tform4.h"

#include "platform/application.h"
#include "platform/fonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#ifndef SKLAD_VERSION
#error "SKLAD_VERSION comes from the build"
#endif

TForm4* Form4 = nullptr;

namespace {

QPixmap headerStrip(QSize size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    // The gradient ends at the strip's own width, so both end colours show at whatever size the
    // label has.
    QLinearGradient gradient(0, 0, size.width(), 0);
    gradient.setColorAt(0.0, QColor(0, 0, 128));
    gradient.setColorAt(1.0, QColor(166, 202, 240));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

QPixmap footerStrip(QSize size, const QColor& face)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0.0, face);
    gradient.setColorAt(1.0, face.darker(125));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(face.darker(160));
    painter.drawLine(0, 0, size.width() - 1, 0);
    return pixmap;
}

QPixmap creditsPicture(QSize size, const QFont& baseFont)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(128, 128, 128));
    // A one-pixel pen draws a rectangle's right and bottom edges one pixel outside it, so the
    // rectangle shrinks by one to keep the frame inside the picture.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));

    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(27);
    title.setBold(true);
    title.setItalic(true);
    painter.setFont(title);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(QRect(0, 16, size.width(), 40), Qt::AlignCenter, QStringLiteral("Склад"));

    QFont lines(QStringLiteral("Arial Narrow"));
    lines.setPixelSize(16);
    painter.setFont(lines);
    painter.setPen(Qt::black);
    // The text bands sit at fixed heights, the last ending at 144 + 32 = 176, so a label lower
    // than that cuts the credits off.
    painter.drawText(QRect(8, 62, size.width() - 16, 44), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Учёт остатков и приёма\nготовой продукции"));
    painter.drawText(QRect(0, 112, size.width(), 22), Qt::AlignCenter,
                     QStringLiteral("Версия ") + QStringLiteral(SKLAD_VERSION));

    QFont small = baseFont;
    small.setPixelSize(11);
    painter.setFont(small);
    painter.setPen(QColor(64, 64, 64));
    painter.drawText(QRect(8, 144, size.width() - 16, 32), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("Склад готовой продукции. Разработка и сопровождение: "
                                    "группа программистов склада"));
    return pixmap;
}

} // namespace

TForm4::TForm4(platform::Session& session, QWidget* parent) : QDialog(parent)
{
    Q_UNUSED(session);
    setupUi(this);
    platform::applyDesignedPixelSizes(this);

    // The system's button face, not the program's sky blue.
    QPalette palette = this->palette();
    // Read before the Window role is overwritten; the footer's gradient starts from this same
    // colour, so its top blends into the dialog.
    const QColor face = palette.color(QPalette::Button);
    palette.setColor(QPalette::Window, face);
    setPalette(palette);
    setAutoFillBackground(true);
    // The title is written straight on the header strip, in the system's window colour, which
    // stands out from the whole gradient.
    QPalette title = Label1->palette();
    title.setColor(QPalette::WindowText, palette.color(QPalette::Base));
    Label1->setPalette(title);

    Image3->setPixmap(headerStrip(Image3->size()));
    Image1->setPixmap(creditsPicture(Image1->size(), font()));
    Image2->setPixmap(footerStrip(Image2->size(), face));

    // The box sizes itself to its contents and opens at its designed place on the screen.
    const QRect contents = childrenRect();
    // QRect::right() is the last pixel inside, not the width: contents reaching from 0 to pixel
    // 299 need a box 300 wide.
    setFixedSize(contents.right() + 1, contents.bottom() + 1);
    move(460, 340);

    connect(Button1, &QPushButton::clicked, this, platform::guarded(this, &TForm4::Button1Click));
}

void TForm4::Button1Click()
{
    close();
}
