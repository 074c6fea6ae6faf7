// The lists and the acceptance act as they come out on paper and in a PDF: every figure and name
// whole inside its cell, money with its kopecks and its thousands apart, and the files keeping
// the money as numbers.

#include "documents/files.h"
#include "documents/printing.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "receipts/receiptdocuments.h"
#include "receipts/worksheet.h"
#include "report/balancereport.h"
#include "report/reportdocuments.h"
#include "store/dataset.h"
#include "tests/documents/readers.h"
#include "tests/support/qtprinting.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <gtest/gtest.h>

using namespace documentstest;

namespace {

// The receipts of 22.12.2026 of workshop 01 by storekeeper 1: 40 pieces a waybill at 12 882,00,
// three waybills, 1 545 840,00 in all: the bold total has a digit more than a line's sum.
void writeActTables(const QString& folder)
{
    testsupport::catalogueTable().record({"Болт", {}, "1.00"}).write(folder);
    testsupport::waybillTable()
        .record({"1001", "Корпус редуктора КР-1", "40", "01", "12882.00"})
        .record({"1002", "Корпус редуктора КР-1", "40", "01", "12882.00"})
        .record({"1003", "Корпус редуктора КР-1", "40", "01", "12882.00"})
        .write(folder);
    testsupport::receiptTable()
        .record({"1", "1001", "Корпус редуктора КР-1", "20261222", "40", "40", "1"})
        .record({"1", "1002", "Корпус редуктора КР-1", "20261222", "40", "40", "1"})
        .record({"1", "1003", "Корпус редуктора КР-1", "20261222", "40", "40", "1"})
        .write(folder);
}

documents::Document act(TestSession& test)
{
    store::TQuery query(test.session().storeEnvironment());
    return receipts::acceptanceAct(
        query, {QDate(2026, 12, 22), QStringLiteral("01"), 1, QStringLiteral("Ардинова О.Т.")},
        test.session());
}

// A name longer than a column may be, with a word longer than any column of text.
const QString longName = QStringLiteral(
    "Кронштейн-переходник-универсальный КПУ-12 для крепления корпусов редукторов серии КР "
    "с антикоррозионным покрытием");

// The balance list as its grid shows it: a short name, a long one, prices of nine digits, and
// quantities whose total has a digit more than any of them.
void fillBalanceGrid(platform::TextGrid& grid)
{
    grid.setColumnCount(12);
    report::setUpBalanceGrid(grid);
    grid.setFixedRows(1);
    grid.setRowCount(4);
    const QStringList rows[] = {
        {"0012", "01", "22.12.2026", "0001", "КР-1", "Шайба", "4079,5", "0,2", "1", "1", "шт", "7"},
        {"0013", "01", "22.12.2026", "0002", "КР-2", longName, "123456789,99", "1200", "3", "1",
         "шт", "99999999"},
        {"0014", "03", "21.12.2026", "0003", "КР-3", "Втулка", "999999999", "12,5", "1", "1", "шт",
         "1"},
    };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < rows[r].size(); ++c)
            grid.setCell(c, r + 1, rows[r][c]);
    }
}

// The accepted view as its grid shows it: money of nine digits, quantities whose total has a
// digit more than any of them.
void fillAcceptedGrid(platform::TextGrid& grid)
{
    const QStringList headings = {"№ накладной",      "Наименование ЧТО", "Дата",
                                  "Сдаваемое кол-во", "Принято",          "Кладовщик",
                                  "Цех изготовитель", "Сумма прихода"};
    const QStringList rows[] = {
        {"1001", longName, "22.12.2026", "40", "40", "1", "01", "3091680"},
        {"1002", "Шайба", "22.12.2026", "100", "99999999", "2", "01", "4079,5"},
        {"1003", "Втулка", "21.12.2026", "10", "1", "1", "03", "987654321,5"},
    };
    grid.setColumnCount(int(headings.size()));
    grid.setFixedRows(1);
    grid.setRowCount(4);
    for (int c = 0; c < headings.size(); ++c)
        grid.setCell(c, 0, headings[c]);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < rows[r].size(); ++c)
            grid.setCell(c, r + 1, rows[r][c]);
    }
}

class PrintedDocuments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeActTables(test.folder());
        fillBalanceGrid(balance);
        fillAcceptedGrid(accepted);
    }
    TestSession test;
    platform::TextGrid balance;
    platform::TextGrid accepted;
};

// Each document as a PDF file and as the print preview prints it (at the printer's resolution),
// read back from the rendered pages: no word crosses or touches a line of its cell. A bold total
// as long as the figures above it, a nine-digit price and a long name are where a column too
// narrow for its text would cut it.
TEST_F(PrintedDocuments, EveryFigureAndNameStaysWholeInsideItsCell)
{
    const documents::Document documents[] = {
        act(test),
        report::balanceDocument(balance, QString(), test.session()),
        receipts::gridDocument(accepted, true, QStringLiteral("Все цеха"), QString(),
                               test.session()),
    };
    for (const documents::Document& document : documents) {
        SCOPED_TRACE(document.title.toStdString());
        ASSERT_GT(document.rowCount, 0);
        const QString pdf = test.path(document.fileStem + QStringLiteral(".pdf"));
        documents::writePdf(document, pdf);
        const QString printed = test.path(document.fileStem + QStringLiteral(" печать.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        documents::Printout printout(document);
        ASSERT_TRUE(printout.setUp(printer, nullptr));
        ASSERT_GT(printout.paint(printer, nullptr), 0);
        for (const QString& file : {pdf, printed}) {
            const CellEdges edges = wordsAtCellEdges(file);
            EXPECT_GT(edges.tableRows, int(document.rowCount)) << "the headings, rows and totals";
            EXPECT_EQ(edges.crossing, QStringList()) << file.toStdString();
        }
    }
}

// Money on paper and in a PDF with its kopecks and its thousands apart, the act's sum in words
// as it was, quantities as they are; in the files the money stays a number.
TEST_F(PrintedDocuments, MoneyIsPrintedWithItsThousandsApartAndSavedAsANumber)
{
    const QString actPdf = test.path("акт.pdf");
    documents::writePdf(act(test), actPdf);
    // pdftotext reads the narrow space between the thousands as a space.
    const QString actText = pdfText(actPdf);
    for (const char* figure : {" 12 882,00 ", " 515 280,00", " 120 ", " 1 545 840,00",
                               "на сумму 1 545 840,00 руб. (Один миллион пятьсот сорок пять"})
        EXPECT_TRUE(actText.contains(QString::fromUtf8(figure))) << figure << actText.toStdString();

    const documents::Document list = report::balanceDocument(balance, QString(), test.session());
    const QString listPdf = test.path("остатки.pdf");
    documents::writePdf(list, listPdf);
    const QString listText = pdfText(listPdf);
    for (const char* figure : {" 4 079,50 ", " 123 456 789,99 ", " 999 999 999,00 ", " 99999999",
                               " 100000007", "по ценам: 12 345 679 875 571 765,51"})
        EXPECT_TRUE(listText.contains(QString::fromUtf8(figure)))
            << figure << listText.toStdString();

    const QString csv = test.path("остатки.csv");
    documents::writeCsv(list, csv);
    const QString xlsx = test.path("остатки.xlsx");
    documents::writeXlsx(list, xlsx);
    EXPECT_EQ(python("import csv, sys\n"
                     "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                     "    rows = list(csv.reader(f, delimiter=';'))\n"
                     "print([(float(r[6].replace(',', '.')), r[11]) for r in rows[1:]])",
                     csv)
                  .trimmed(),
              "[(4079.5, '7'), (123456789.99, '99999999'), (999999999.0, '1')]");
    const QJsonObject book =
        QJsonDocument::fromJson(python("import json, sys, openpyxl\n"
                                       "sheet = openpyxl.load_workbook(sys.argv[1]).active\n"
                                       "price, quantity = sheet['G6'], sheet['L6']\n"
                                       "print(json.dumps({'price': [price.value, "
                                       "price.number_format], 'quantity': [quantity.value, "
                                       "quantity.number_format]}))",
                                       xlsx)
                                    .toUtf8())
            .object();
    EXPECT_EQ(book["price"].toArray(), QJsonArray({4079.5, "#,##0.00"}));
    EXPECT_EQ(book["quantity"].toArray(), QJsonArray({7, "0"}));
}

} // namespace
