// Broken table files met by the windows: each fault is refused with the standard error box
// naming the file and what is wrong (or read tolerantly where the fault does no harm), shown by
// the window whose action met it, and the file is left exactly as it was.
#include "app/startup.h"
#include "receipts/tform5.h"
#include "report/tform2.h"
#include "report/tform3.h"
#include "shell/tform1.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using testsupport::fileBytes;
using testsupport::TableBuilder;

namespace {

const QString catalogue = QStringLiteral("KACZCH.DBF");
const QString waybills = QStringLiteral("ARA.DBF");
const QString balances = QStringLiteral("OSGP.DBF");
const QString receiptsFile = QStringLiteral("Prin.dbf");

// The four tables as their writers lay them out, each with one record of the one product.
TableBuilder goodTable(const QString& name)
{
    if (name == catalogue) {
        // The supplying system's own field order.
        TableBuilder b(name);
        b.field("NCHTO", 'C', 50).field("OCN", 'N', 12, 2).field("CHTO", 'C', 18);
        b.field("VES", 'N', 10, 3).field("EI", 'C', 2).field("CI", 'C', 2).field("KZK", 'C', 6);
        b.record({"Изделие 1", "12.50", "8000001", "1.250", "01", "03", "123456"});
        return b;
    }
    if (name == waybills)
        return testsupport::waybillTable().record({"1", "Изделие 1", "10", "01", "12.50"});
    if (name == balances) {
        return testsupport::balanceTable().record({"0007", "20261201", "8000002", "Изделие 2",
                                                   "3.00", "1.000", "1", "72", "01", "03", "4",
                                                   "123456"});
    }
    return testsupport::receiptTable().record({"1", "1", "Изделие 2", "20261201", "10", "2", "1"});
}

// The record length the builder lays a table out with.
int recordLengthOf(const TableBuilder& b)
{
    const QByteArray bytes = b.bytes();
    return uchar(bytes[10]) | (uchar(bytes[11]) << 8);
}

int headerLengthOf(const TableBuilder& b)
{
    const QByteArray bytes = b.bytes();
    return uchar(bytes[8]) | (uchar(bytes[9]) << 8);
}

struct Fault
{
    const char* name;
    std::function<QByteArray(TableBuilder)> bytes;
    const char* message; // what the error box says is wrong; nullptr: read without complaint
    bool forSavesOnly = false;
    bool ownTableTakenAsMissing = false; // an own table is created again (tested on its own)
    bool forReadsOnly = false;
};

const Fault faults[] = {
    {"empty file", [](TableBuilder) { return QByteArray(); }, "файл короче заголовка (0 байт)",
     false, true},
    {"cut inside its field list", [](TableBuilder b) { return b.bytes().left(50); },
     "больше длины файла (50 байт)"},
    {"dBASE 7 file", [](TableBuilder b) { return b.version(0x04).bytes(); },
     "формате dBASE 7 (байт версии 0x04)"},
    {"unknown version byte", [](TableBuilder b) { return b.version(0x47).bytes(); },
     "неизвестный байт версии 0x47"},
    {"record length shorter than its fields",
     [](TableBuilder b) { return b.recordLength(9).bytes(); }, "меньше суммы длин полей"},
    {"encrypted", [](TableBuilder b) { return b.headerByte(15, 1).bytes(); }, "зашифрована"},
    {"count beyond the data", [](TableBuilder b) { return b.recordCount(500).bytes(); }, nullptr},
    // The whole records are read, the cut one is left; the save that would write over it stops.
    {"trailing partial record",
     [](TableBuilder b) { return b.withoutEndMarker().trailingBytes(" 12").bytes(); }, nullptr,
     false, false, true},
    {"trailing partial record",
     [](TableBuilder b) { return b.withoutEndMarker().trailingBytes(" 12").bytes(); },
     "последняя запись обрезана: после 1 полных записей ещё 3 байт", true},
    {"last record cut short before its end marker",
     [](TableBuilder b) { return b.withoutEndMarker().truncateBy(2).bytes() + '\x1A'; },
     "последняя запись обрезана", true},
    // Read, but never written: the save that would write it stops with the error.
    {"unfinished transaction", [](TableBuilder b) { return b.headerByte(14, 1).bytes(); },
     "не завершена транзакция", true},
    {"record length 65535", [](TableBuilder b) { return b.recordLength(65535).bytes(); },
     "длина записи 65535 байт больше суммы длин полей", true},
    {"record length one byte more",
     [](TableBuilder b) { return b.recordLength(recordLengthOf(b) + 1).bytes(); },
     "больше суммы длин полей", true},
    {"first field of width 0, record length kept",
     [](TableBuilder b) { return b.descriptorByte(0, 16, 0).bytes(); }, "нулевой ширины", true},
    {"header length swallowing record 1",
     [](TableBuilder b) { return b.headerLength(headerLengthOf(b) + recordLengthOf(b)).bytes(); },
     "захватывает данные после описаний полей", true},
};

struct Action
{
    const char* window;
    QString table;
    bool writes;
    std::function<void()> prepare; // with the good tables in place
    std::function<void()> act;     // with the broken one
};

class BadFiles : public ::testing::Test
{
protected:
    void TearDown() override { destroyWindows(); }

    void writeGoodTables()
    {
        for (const QString& name : {catalogue, waybills, balances, receiptsFile})
            goodTable(name).write(test.folder());
    }

    static void openReceipts()
    {
        QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
        Form5->ComboBox1->setCurrentIndex(0);
    }

    TestSession test;
};

TEST_F(BadFiles, EachWindowShowsTheFaultOfTheFileItMetAndLeavesTheFileAsItWas)
{
    const auto start = [] {
    };
    const auto enterBalanceRow = [] {
        Form1->StringGrid1->setCell(0, 0, "0001");
        Form1->StringGrid1->setCell(4, 0, "5");
        Form1->StringGrid1->setCell(5, 0, "1");
    };
    const auto searchWaybills = [] {
        Form5->ComboBox2->setEditText("01");
        Form5->ComboBox3->setEditText("1");
        Form5->ComboBox4->setEditText("100");
        QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    };
    const auto prepareCardSearch = [] {
        Form3->show();
        Form3->ComboBox1->setCurrentIndex(0);
        Form3->Edit1->setText("0007");
    };
    const Action actions[] = {
        {"start-up", catalogue, false, nullptr, start},
        {"main window: Приход", waybills, false, start,
         [] {
             QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
         }},
        {"main window: Приход", receiptsFile, false, start,
         [] {
             QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
         }},
        {"receipts window: Принято", waybills, false, openReceipts,
         [] {
             QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
         }},
        {"receipts window: Принято", receiptsFile, false, openReceipts,
         [] {
             QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
         }},
        {"receipts window: waybill search", waybills, false, openReceipts, searchWaybills},
        {"receipts window: waybill search", receiptsFile, false, openReceipts, searchWaybills},
        {"receipts window: Сохранить", receiptsFile, true,
         [] {
             openReceipts();
             Form5->StringGrid1->setCell(4, 1, "1");
         },
         [] {
             QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
         }},
        {"main window: ОСТАТКИ", balances, false, start,
         [] {
             QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
         }},
        {"card index: search", balances, false, prepareCardSearch,
         [] {
             QTest::keyClick(Form3->Edit1, Qt::Key_Return);
         }},
        {"main window: Сохранить", balances, true, enterBalanceRow,
         [] {
             QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
         }},
    };

    for (const Action& action : actions) {
        for (const Fault& fault : faults) {
            if ((fault.forSavesOnly && !action.writes) || (fault.forReadsOnly && action.writes))
                continue;
            if (fault.ownTableTakenAsMissing &&
                (action.table == receiptsFile || (action.table == balances && action.writes)))
                continue;
            SCOPED_TRACE(std::string(action.window) + ", " + action.table.toStdString() + ": " +
                         fault.name);
            writeGoodTables();
            const QString path = test.path(action.table);
            const QByteArray broken = fault.bytes(goodTable(action.table));
            const auto breakFile = [&] {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(broken);
            };
            if (action.prepare) {
                createWindows(test.session());
                Form1->show();
                action.prepare();
                test.dialogs().takeMessages(); // what the preparation itself said
                ASSERT_TRUE(test.dialogs().nothingShown());
                breakFile();
                action.act();
            } else {
                breakFile();
                createWindows(test.session());
            }
            const QStringList messages = test.dialogs().takeMessages();
            const QStringList errors = test.dialogs().takeErrors();
            if (fault.message) {
                ASSERT_EQ(errors.size(), 1) << errors.join(" / ").toStdString();
                EXPECT_TRUE(errors[0].contains(store::shownPath(path))) << errors[0].toStdString();
                EXPECT_TRUE(errors[0].contains(QString::fromUtf8(fault.message)))
                    << errors[0].toStdString();
            } else {
                EXPECT_TRUE(errors.isEmpty()) << errors.join(" / ").toStdString();
            }
            test.dialogs().forgetWindows();
            if (fault.message || !action.writes) {
                EXPECT_EQ(fileBytes(path), broken) << "the file was changed";
            } else {
                // A count that disagrees with the size is the one repair a write makes.
                EXPECT_TRUE(messages.contains("Данные сохранены на диск."))
                    << messages.join(" / ").toStdString();
            }
            destroyWindows();
        }
    }
}

// A catalogue whose name field is of a type the engine does not read (a memo here) would list
// blank names and find nothing: the main window says so at start and on a search instead.
TEST_F(BadFiles, ACatalogueNameOfATypeNotReadIsSaidAtStartAndOnSearch)
{
    writeGoodTables();
    const QByteArray good = fileBytes(test.path(catalogue));
    const QByteArray memoNames = goodTable(catalogue).descriptorByte(0, 11, 'M').bytes();
    const auto expectSaid = [&](const char* when) {
        SCOPED_TRACE(when);
        const QString error = test.dialogs().takeError();
        for (const QString& part :
             {store::shownPath(test.path(catalogue)), QStringLiteral("поле NCHTO типа M")})
            EXPECT_TRUE(error.contains(part)) << error.toStdString();
    };
    const auto writeCatalogue = [&](const QByteArray& bytes) {
        QFile file(test.path(catalogue));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };

    writeCatalogue(memoNames);
    createWindows(test.session());
    expectSaid("start-up");
    destroyWindows();

    writeCatalogue(good);
    createWindows(test.session());
    Form1->show();
    ASSERT_TRUE(test.dialogs().nothingShown());
    writeCatalogue(memoNames);
    Form1->Edit2->setText(QStringLiteral("Изделие"));
    QTest::keyClick(Form1->Edit2, Qt::Key_Return);
    expectSaid("search");
    EXPECT_EQ(fileBytes(test.path(catalogue)), memoNames);

    // Another field of such a type is never looked at and stops nothing.
    destroyWindows();
    writeCatalogue(goodTable(catalogue).descriptorByte(2, 11, 'M').bytes());
    createWindows(test.session());
    EXPECT_TRUE(test.dialogs().nothingShown());
    EXPECT_EQ(Form1->StringGrid1->cell(1, 0), QStringLiteral("Изделие 1"));
}

// A file without a single byte is what a power loss during the creation of an own table leaves:
// the windows take it as no table yet, and the next save makes it again and stores into it.
TEST_F(BadFiles, AnOwnTableWithoutAByteIsMadeAgainByTheNextSave)
{
    writeGoodTables();
    for (const QString& name : {balances, receiptsFile}) {
        QFile file(test.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    createWindows(test.session());
    Form1->show();
    Form1->StringGrid1->setCell(0, 0, "0001");
    Form1->StringGrid1->setCell(4, 0, "5");
    Form1->StringGrid1->setCell(5, 0, "1");
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    test.dialogs().expectMessages({"Данные сохранены на диск."});

    openReceipts();
    ASSERT_TRUE(Form5->isVisible());
    ASSERT_EQ(Form5->StringGrid1->cell(3, 1), "10") << "nothing accepted yet";
    Form5->StringGrid1->setCell(4, 1, "4");
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    test.dialogs().expectMessages({"Данные сохранены на диск."});

    for (const QString& name : {balances, receiptsFile}) {
        SCOPED_TRACE(name.toStdString());
        store::DbfTable table(test.path(name));
        ASSERT_EQ(table.recordSlots(), 1);
        EXPECT_EQ(table.fieldText(table.record(1), table.fieldIndex("NCHTO")), "Изделие 1");
    }
}

} // namespace
