/*
 * Checks the platform layer's widget helpers on live Qt widgets. The anchor tests give a child a
 * geometry, show the parent, set the anchors and only then resize the parent, comparing the
 * child's geometry after each step. The remaining tests render pictures to count painted pixels,
 * click a picture box, and compare the colours and fonts that Qt really resolves with the designed
 * ones. Each test builds its own widgets, so no widget is shared between tests.
 */
#include "platform/anchors.h"
#include "platform/colours.h"
#include "platform/fonts.h"
#include "platform/pictures.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct AnchorCase
{
    // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    int anchors;
    // With right and top anchored, the 100 pixels of growth move x from 100 to 200; with all four
    // anchored, they widen 80 to 180, and the 60 of height turn 20 into 80.
    QRect after; // the control placed at (100, 50, 80 x 20) in a 400 x 300 parent, then 500 x 360
};

class Anchors : public ::testing::TestWithParam<AnchorCase>
{};

TEST_P(Anchors, KeepTheirEdgesWhenTheParentIsResized)
{
    QWidget parent;
    parent.resize(400, 300);
    QWidget* control = new QWidget(&parent);
    control->setGeometry(100, 50, 80, 20);
    // Qt holds back resize events while a widget is hidden, so the parent is shown before it is
    // resized.
    parent.show();
    platform::setAnchors(control, GetParam().anchors);
    parent.resize(500, 360);
    EXPECT_EQ(control->geometry(), GetParam().after);
    // Going back must restore the exact starting geometry, so rounding may not build up over
    // resizes.
    parent.resize(400, 300);
    EXPECT_EQ(control->geometry(), QRect(100, 50, 80, 20));
}

using namespace platform;
INSTANTIATE_TEST_SUITE_P(
    Cases, Anchors,
    ::testing::Values(AnchorCase{"left_top", AnchorLeft | AnchorTop, QRect(100, 50, 80, 20)},
                      AnchorCase{"right_top", AnchorRight | AnchorTop, QRect(200, 50, 80, 20)},
                      AnchorCase{"left_bottom", AnchorLeft | AnchorBottom, QRect(100, 110, 80, 20)},
                      AnchorCase{"right_bottom", AnchorRight | AnchorBottom,
                                 QRect(200, 110, 80, 20)},
                      AnchorCase{"all_four", AnchorLeft | AnchorTop | AnchorRight | AnchorBottom,
                                 QRect(100, 50, 180, 80)},
                      // centre 140 of 400 stays at 35 %: 175 of 500
                      AnchorCase{"bottom_only", AnchorBottom, QRect(135, 110, 80, 20)}),
    [](const ::testing::TestParamInfo<AnchorCase>& info) { return info.param.name; });

TEST(AnchorsHelper, ShrinkingBelowZeroAndBackKeepsTheDesign)
{
    QWidget parent;
    parent.resize(400, 300);
    QWidget* grid = new QWidget(&parent);
    grid->setGeometry(8, 120, 380, 100);
    parent.show();
    setAnchors(grid, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    // The width becomes 380 - 300 = 80, but the height would be 100 - 200 = -100 and is held at 0.
    // The way back therefore cannot be worked out from the current height.
    parent.resize(100, 100);
    EXPECT_EQ(grid->width(), 80);
    EXPECT_EQ(grid->height(), 0);
    parent.resize(400, 300);
    EXPECT_EQ(grid->geometry(), QRect(8, 120, 380, 100));
}

TEST(AnchorsHelper, AControlMovedByTheProgramStartsFromItsNewPlace)
{
    QWidget parent;
    parent.resize(400, 300);
    QWidget* button = new QWidget(&parent);
    button->setGeometry(300, 250, 80, 30);
    parent.show();
    setAnchors(button, AnchorRight | AnchorBottom);
    // The move leaves 400 - 280 = 120 to the right edge, so at width 450 x is 450 - 120 - 80 =
    // 250. Counting from the first place would give 350.
    button->move(200, 200);
    parent.resize(450, 300);
    EXPECT_EQ(button->pos(), QPoint(250, 200));
}

TEST(Pictures, EveryPictureIsDrawn)
{
    for (Picture which : {Picture::Save, Picture::Exit, Picture::Report, Picture::Index,
                          Picture::Receipt, Picture::AllRecords, Picture::Close, Picture::List,
                          Picture::Accepted, Picture::Search, Picture::About, Picture::Ok}) {
        const QImage image = drawnPicture(which).pixmap(QSize(22, 22)).toImage();
        ASSERT_EQ(image.size(), QSize(22, 22));
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        // More than one full row's worth of the 484 pixels must show, which a blank or nearly
        // blank picture fails.
        EXPECT_GT(painted, 22) << "picture " << static_cast<int>(which);
        EXPECT_FALSE(picture(which).isNull());
    }
}

TEST(Pictures, APictureBoxIsClickedByTheLeftButtonInsideIt)
{
    PictureBox box;
    box.setPicture(Picture::Search);
    box.setToolTip(QStringLiteral("Найти"));
    box.resize(25, 33);
    box.show();
    QSignalSpy clicked(&box, &PictureBox::clicked);
    // Without a position, QTest clicks the centre of the widget.
    QTest::mouseClick(&box, Qt::LeftButton);
    QTest::mouseClick(&box, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.accessibleName(), QStringLiteral("Найти"));
}

TEST(Look, SkyBlueAndTheDesignedTypefaces)
{
    QWidget window;
    setSkyBlue(&window);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(166, 202, 240));
    EXPECT_TRUE(window.autoFillBackground());

    installDesignedFonts();
    // QFontInfo gives the family actually matched, while QFont would only repeat the requested
    // name; the Liberation fonts must therefore be installed.
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial Narrow"))).family(),
              QStringLiteral("Liberation Sans Narrow"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("MS Sans Serif"))).family(),
              QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"))).family(),
              QStringLiteral("Liberation Sans"));
    // Menus and message boxes, windows of their own, take the windows' default font.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(QApplication::font()).pixelSize(), 11);
}

TEST(Look, PictureButtonsAreNeverDefault)
{
    PictureButton button;
    button.setPicture(Picture::Close);
    // In a dialog, an auto-default button can be pressed by Enter.
    EXPECT_FALSE(button.autoDefault());
    EXPECT_FALSE(button.icon().isNull());
}

} // namespace
