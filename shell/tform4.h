#pragma once

// The about box "О программе": the program's name, version and credits.
//
//   Image3   header strip, a blue gradient
//   Label1   "Склад" over the header strip
//   Image1   the version and credits, drawn as a picture
//   Image2   footer strip
//   Button1  "ОК": closes the box, as the title-bar close does

#include "platform/session.h"
#include "ui_TForm4.h"

#include <QDialog>

class TForm4 : public QDialog, public Ui::TForm4
{
    Q_OBJECT
public:
    explicit TForm4(platform::Session& session, QWidget* parent = nullptr);

    void Button1Click();
};

// The program-wide reference to the about box.
extern TForm4* Form4;
