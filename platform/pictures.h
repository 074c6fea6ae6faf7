#pragma once

#include <QIcon>
#include <QPushButton>
#include <QWidget>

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
