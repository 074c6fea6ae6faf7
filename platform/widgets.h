#pragma once

#include <QIcon>
#include <QPushButton>

class QWidget;

namespace platform {

// Pictures on buttons and menu entries: from the system icon theme where it has one, else
// drawn by the program.
enum class Picture { Save, Exit, Report, Index, Receipt, AllRecords, Close, List, Accepted,
                     Search, About, Ok };
QIcon picture(Picture which);

// A push button with a small picture left of its caption.
class PictureButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    void setPicture(Picture which);
};

// Keeps a control's distance to its parent's right and/or bottom edge (and with both left and
// right, its width follows the parent) when the parent is resized. Left/top anchoring is Qt's
// default for absolutely placed widgets.
enum Anchor { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
void setAnchors(QWidget* control, int anchors);

// Substitutes installed metric twins for the designed typefaces "Arial Narrow", "Arial" and
// "MS Sans Serif", so that the designed layout keeps its proportions.
void installFontSubstitutions();

// The designed sky-blue window background (166, 202, 240).
void setSkyBlue(QWidget* window);

} // namespace platform

namespace platform {

// A picture that can be clicked (the magnifier "Найти").
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    void setPicture(Picture which);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QIcon m_icon;
};

} // namespace platform
