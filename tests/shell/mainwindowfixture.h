#pragma once

// The program's window set on a test session: a catalogue fixture written into the session's
// program folder, the five windows created as start-up creates them, the main window shown.
// Shared by the shell and balance window tests.

#include "app/startup.h"
#include "shell/tform1.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

struct CatalogueRecord
{
    QString name;  // NCHTO, raw field text
    QString price; // OCN, raw field text ("12.50"; blank for none)
};

// A catalogue with the fields the program reads, laid out as the supplying system does.
inline QString writeCatalogue(const QString& folder, const QList<CatalogueRecord>& records)
{
    testsupport::TableBuilder builder(QStringLiteral("KACZCH.DBF"));
    builder.field(QStringLiteral("NCHTO"), 'C', 50)
        .field(QStringLiteral("CHTO"), 'C', 18)
        .field(QStringLiteral("OCN"), 'N', 14, 2)
        .field(QStringLiteral("VES"), 'N', 12, 3)
        .field(QStringLiteral("EI"), 'C', 2)
        .field(QStringLiteral("CI"), 'C', 2)
        .field(QStringLiteral("KZK"), 'C', 6);
    int code = 1;
    for (const CatalogueRecord& record : records) {
        builder.record({record.name, QString::number(8000000 + code++), record.price,
                        QStringLiteral("1.250"), QStringLiteral("01"), QStringLiteral("03"),
                        QStringLiteral("123456")});
    }
    return builder.write(folder);
}

inline const QList<CatalogueRecord> threeProducts = {
    {QStringLiteral("АБВГ.302123.045 Корпус"), QStringLiteral("12.50")},
    {QStringLiteral("АБВГ.302124.001 Крышка"), QStringLiteral("3.00")},
    {QStringLiteral("ЕЖЗИ.711000.010 ПЛАТА ПЕЧАТНАЯ"), QStringLiteral("1250.75")},
};

// Types text as key presses into a widget; QTest::keyClicks takes Latin letters only.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

class MainWindowTest : public ::testing::Test
{
protected:
    void TearDown() override { destroyWindows(); }

    RecordingDialogs& dialogs() { return test.dialogs(); }

    // Creates the windows as start-up does and shows the main window with the focus in it.
    void start()
    {
        createWindows(test.session());
        Form1->show();
        QApplication::setActiveWindow(Form1);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }

    void startWith(const QList<CatalogueRecord>& records)
    {
        writeCatalogue(test.folder(), records);
        start();
    }

    // The names listed in the entry grid, row by row.
    static QStringList listedNames()
    {
        QStringList names;
        for (int row = 0; row < Form1->StringGrid1->rowCount(); ++row)
            names << Form1->StringGrid1->cell(1, row);
        return names;
    }

    static QStringList rowTexts(int row)
    {
        QStringList texts;
        for (int column = 0; column < 6; ++column)
            texts << Form1->StringGrid1->cell(column, row);
        return texts;
    }

    TestSession test;
};
