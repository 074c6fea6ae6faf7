#pragma once

#include <QFont>
#include <QIcon>
#include <QPushButton>

class QWidget;

namespace platform {

// Pictures on buttons and menu entries: from the system icon theme where it has one, else
// drawn by the program.
enum class Picture
{
    Save,
    Exit,
    Report,
    Index,
    Receipt,
    AllRecords,
    Close,
    List,
    Accepted,
    Search,
    About,
    Ok
};
QIcon picture(Picture which);
// The program's own drawing, whatever the icon theme holds.
QIcon drawnPicture(Picture which);

// A push button with a small picture left of its caption. It is never a window's default
// button: Enter in a field does not press it.
class PictureButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    void setPicture(Picture which);
};

// Keeps a control's distance to its parent's right and/or bottom edge (and with both left and
// right, its width follows the parent) when the parent is resized. Left/top anchoring is Qt's
// default for absolutely placed widgets. With neither left nor right (or neither top nor
// bottom) the control keeps its relative position along that axis: its centre stays at the
// same fraction of the parent's width (height). Call it once the control and its parent have
// their designed geometry; a control moved by the program later keeps the new place as its
// starting point.
enum Anchor
{
    AnchorLeft = 1,
    AnchorTop = 2,
    AnchorRight = 4,
    AnchorBottom = 8
};
void setAnchors(QWidget* control, int anchors);

// Substitutes installed metric twins for the designed typefaces "Arial Narrow", "Arial" and
// "MS Sans Serif", so that the designed layout keeps its proportions, and makes the windows'
// default font, "MS Sans Serif" at 11 pixels, the application's: menus, lists that drop down
// and message boxes are windows of their own and take the application's font, not a window's.
void installDesignedFonts();

// The windows are designed with fonts in pixels, which a form file cannot express: a control
// there carries its typeface and style in its font and its pixel size in the dynamic property
// "pixelSize". This applies those sizes to the window and every control in it; every other
// control, and the list of every combo box, follows the font of the control it stands in.
void applyDesignedPixelSizes(QWidget* window);

// The designed default font of the windows: "MS Sans Serif", 11 pixels.
QFont designedDefaultFont();

// The designed sky-blue window background (166, 202, 240).
void setSkyBlue(QWidget* window);
inline const QColor skyBlue{166, 202, 240};

} // namespace platform

namespace platform {

// A picture that can be clicked (the magnifier "Найти"). Its tool tip is also its accessible
// name.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    void setPicture(Picture which);
    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QIcon m_icon;
    bool m_pressed = false;
};

} // namespace platform
