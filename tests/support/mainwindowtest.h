#pragma once

// The main window on a test session: a catalogue fixture written into the session's program
// folder, the windows a test needs made as start-up makes them, the main window shown. Windows
// is what makes and deletes them over a session: the whole program's for the shell, one room's
// for that room's tests.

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
    testsupport::TableBuilder builder = testsupport::catalogueTable();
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

template <class Windows> class MainWindowTestOn : public ::testing::Test
{
protected:
    void TearDown() override { windows.reset(); }

    RecordingDialogs& dialogs() { return test.dialogs(); }

    // Makes the windows and shows the main window with the focus in it.
    void start()
    {
        windows = std::make_unique<Windows>(test.session());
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
    std::unique_ptr<Windows> windows;
};
