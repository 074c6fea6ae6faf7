// The document of a list: the sum in words, decimals and totals, and the PDF, XLSX and CSV
// files as other programs read them back.

#include "documents/document.h"
#include "documents/files.h"
#include "documents/printing.h"
#include "documents/sumwords.h"
#include "tests/documents/readers.h"
#include "tests/support/qtprinting.h"
#include "tests/support/recordingprogress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace documents;
using namespace documentstest;

namespace {

TEST(SumInWords, RoublesInWordsKopecksInDigitsInTheRightForms)
{
    struct Case
    {
        qint64 kopecks;
        const char* words;
    };
    const Case cases[] = {
        {0, "Ноль рублей 00 копеек"},
        {100, "Один рубль 00 копеек"},
        {200, "Два рубля 00 копеек"},
        {500, "Пять рублей 00 копеек"},
        {1100, "Одиннадцать рублей 00 копеек"},
        {2100, "Двадцать один рубль 00 копеек"},
        {100000150, "Один миллион один рубль 50 копеек"},
        {1, "Ноль рублей 01 копейка"},
        {122, "Один рубль 22 копейки"},
        {11411, "Сто четырнадцать рублей 11 копеек"},
        {100000, "Одна тысяча рублей 00 копеек"},
        {200000, "Две тысячи рублей 00 копеек"},
        {2100000, "Двадцать одна тысяча рублей 00 копеек"},
        {51200000, "Пятьсот двенадцать тысяч рублей 00 копеек"},
        {123456789012, "Один миллиард двести тридцать четыре миллиона пятьсот шестьдесят семь "
                       "тысяч восемьсот девяносто рублей 12 копеек"},
        {300000000, "Три миллиона рублей 00 копеек"},
        {-250, "Минус два рубля 50 копеек"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sumInWords(c.kopecks), QString::fromUtf8(c.words)) << c.kopecks;
}

TEST(Decimals, ReadExactlyAndWrittenWithTheirDigits)
{
    ASSERT_TRUE(readDecimal(u"12,50", QLatin1Char(',')));
    EXPECT_EQ(readDecimal(u" 12,50 ", QLatin1Char(','))->units, 1250);
    EXPECT_EQ(readDecimal(u"12,50", QLatin1Char(','))->decimals, 2);
    EXPECT_EQ(readDecimal(u"-3.5", QLatin1Char(','))->units, -35);
    for (const char16_t* bad : {u"", u"  ", u"1,2,3", u"abc", u"1e5", u"12-"})
        EXPECT_FALSE(readDecimal(bad, QLatin1Char(','))) << QString::fromUtf16(bad).toStdString();
    EXPECT_EQ(writeDecimal({1250, 2}, 2, QLatin1Char(',')), "12,50");
    EXPECT_EQ(writeDecimal({5, 0}, 2, QLatin1Char(',')), "5,00");
    EXPECT_EQ(writeDecimal({5, 2}, 2, QLatin1Char(',')), "0,05");
    EXPECT_EQ(writeDecimal({-5, 2}, 2, QLatin1Char(',')), "-0,05");
    EXPECT_EQ(writeDecimal({12345, 3}, 2, QLatin1Char(',')), "12,35");
}

TEST(Decimals, MoneyIsWrittenWithKopecksAndItsThousandsApart)
{
    struct Case
    {
        Decimal amount;
        const char16_t* text;
    };
    const Case cases[] = {
        {{40795, 1}, u"4\u202F079,50"},
        {{309168000, 2}, u"3\u202F091\u202F680,00"},
        {{-309168, 0}, u"-309\u202F168,00"},
        {{99999, 2}, u"999,99"},
        {{5, 2}, u"0,05"},
        {{12345, 3}, u"12,35"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeMoney(c.amount, QLatin1Char(',')), QString::fromUtf16(c.text));
}

// A small list with what a file must keep apart: Cyrillic, a ';' and quotes in a name, a card
// number with a leading zero, decimals, an empty cell.
Document sampleDocument(qsizetype rows = 3)
{
    auto cells = std::make_shared<std::vector<QStringList>>();
    const std::vector<QStringList> base = {
        {"0120", "Корпус КР-1", "15.12.2026", "12,5", "10"},
        {"0013", "Болт \"М10\"; оцинк.", "01.02.2026", "3", "2"},
        {"0014", "Шайба", "", "0,25", ""},
    };
    for (qsizetype r = 0; r < rows; ++r) {
        QStringList row = base[size_t(r % 3)];
        if (r >= 3)
            row[0] = QString::number(r);
        cells->push_back(row);
    }
    Document document;
    document.title = QStringLiteral("Остатки по складу готовой продукции");
    document.headerLines = {QStringLiteral("Кладовщик: 1. Ардинова О.Т."),
                            QStringLiteral("Дата печати: 22.12.2026")};
    document.columns = {{"№ карт.", Kind::Text, false},
                        {"Наименование ЧТО", Kind::Text, false},
                        {"Дата ост.", Kind::Date, false},
                        {"Цена", Kind::Number, false},
                        {"Кол-во на остатке", Kind::Number, true}};
    document.rowCount = qsizetype(cells->size());
    document.cell = [cells](qsizetype r, int c) {
        return (*cells)[size_t(r)].value(c);
    };
    document.extraTotals = {{QStringLiteral("Сумма остатков по ценам"), QStringLiteral("131,00")}};
    document.fileStem = QStringLiteral("Остатки");
    return document;
}

TEST(Totals, SumExactlyWithTheColumnsDecimals)
{
    Document document = sampleDocument();
    document.columns[3].summed = true;
    const Totals totals = computeTotals(document);
    EXPECT_EQ(totals.rows, 3);
    EXPECT_EQ(totalTexts(document, totals), QStringList({"", "", "", "15,75", "12"}));
}

class Files : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The rows of a CSV file as Python's csv module reads them with Russian settings' separator.
QList<QStringList> csvRows(const QString& file)
{
    const QString rows =
        python("import csv, json, sys\n"
               "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
               "    print(json.dumps(list(csv.reader(f, delimiter=';')), ensure_ascii=False))",
               file);
    QList<QStringList> table;
    for (const QJsonValue row : QJsonDocument::fromJson(rows.toUtf8()).array())
        table.append(row.toVariant().toStringList());
    return table;
}

TEST_F(Files, CsvOpensInPythonsReaderWithTheRightValues)
{
    const QString file = path("Остатки.csv");
    writeCsv(sampleDocument(), file);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
    EXPECT_TRUE(bytes.contains("\r\n"));

    const QList<QStringList> table = csvRows(file);
    ASSERT_EQ(table.size(), 4);
    EXPECT_EQ(table[0], QStringList({"№ карт.", "Наименование ЧТО", "Дата ост.", "Цена",
                                     "Кол-во на остатке"}));
    EXPECT_EQ(table[1], QStringList({"0120", "Корпус КР-1", "15.12.2026", "12,5", "10"}));
    EXPECT_EQ(table[2], QStringList({"0013", "Болт \"М10\"; оцинк.", "01.02.2026", "3", "2"}));
    EXPECT_EQ(table[3], QStringList({"0014", "Шайба", "", "0,25", ""}));
}

// A name cut at the width of its field may keep only its opening quote: unquoted, a spreadsheet
// would take that quote as the start of a quoted field and run it into the next ones.
TEST_F(Files, CsvKeepsANameThatOnlyStartsWithAQuote)
{
    Document document = sampleDocument(1);
    const auto sample = document.cell;
    document.cell = [sample](qsizetype r, int c) {
        return c == 1 ? QStringLiteral("\"Заря-2 корпус") : sample(r, c);
    };
    const QString file = path("Остатки.csv");
    writeCsv(document, file);
    const QList<QStringList> table = csvRows(file);
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[1], QStringList({"0120", "\"Заря-2 корпус", "15.12.2026", "12,5", "10"}));
}

// The file is for spreadsheets with Russian settings, whatever separator the PC's own settings
// gave the list's numbers.
TEST_F(Files, CsvNumbersTakeADecimalCommaWhenTheListWritesAPoint)
{
    Document document = sampleDocument(1);
    document.format.decimalSeparator = QLatin1Char('.');
    document.cell = [](qsizetype, int c) {
        return QStringList({"0120", "Корпус КР-1", "15.12.2026", "12.5", "0.25"}).value(c);
    };
    const QString file = path("Остатки.csv");
    writeCsv(document, file);
    const QList<QStringList> table = csvRows(file);
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[1], QStringList({"0120", "Корпус КР-1", "15.12.2026", "12,5", "0,25"}));
}

// Every file the program saves gets the same mode: the workbook, written under a reserved name
// first, as the CSV and the PDF.
TEST_F(Files, EveryFormatIsSavedWithTheSameMode)
{
    const Document document = sampleDocument();
    writeCsv(document, path("list.csv"));
    writePdf(document, path("list.pdf"));
    writeXlsx(document, path("list.xlsx"));
    const QFile::Permissions csv = QFileInfo(path("list.csv")).permissions();
    EXPECT_TRUE(csv & QFile::ReadOwner);
    EXPECT_EQ(QFileInfo(path("list.pdf")).permissions(), csv);
    EXPECT_EQ(QFileInfo(path("list.xlsx")).permissions(), csv);
}

// Every file a list or the act is saved as (the lists' and the save messages' PDF, XLSX and CSV,
// the act's PDF: they are all written by these three) gets one mode: a new file what the user's
// umask leaves of rw-rw-rw-, a file saved over keeps the mode its owner gave it.
TEST_F(Files, ANewFileTakesTheUmasksModeAndAFileSavedOverKeepsItsOwn)
{
#ifdef Q_OS_UNIX
    struct Umask
    {
        const mode_t saved = ::umask(027);
        ~Umask() { ::umask(saved); }
    } umask;
    const Document document = sampleDocument();
    const QFile::Permissions kept = QFile::ReadOwner | QFile::WriteOwner;
    for (const auto& [write, name] :
         {std::pair(&writeCsv, "list.csv"), std::pair(&writePdf, "list.pdf"),
          std::pair(&writeXlsx, "list.xlsx")}) {
        SCOPED_TRACE(name);
        write(document, path(name), nullptr);
        EXPECT_EQ(QFileInfo(path(name)).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        ASSERT_TRUE(QFile::setPermissions(path(name), kept));
        write(document, path(name), nullptr);
        EXPECT_EQ(QFileInfo(path(name)).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                  kept);
    }
#else
    GTEST_SKIP() << "file modes are a Unix system's";
#endif
}

TEST_F(Files, XlsxHoldsNumbersAsNumbersAndDatesAsDates)
{
    const QString file = path("Остатки.xlsx");
    writeXlsx(sampleDocument(), file);
    const QString report = python(
        "import json, sys, openpyxl, datetime\n"
        "book = openpyxl.load_workbook(sys.argv[1])\n"
        "values = openpyxl.load_workbook(sys.argv[1], data_only=True).active\n"
        "sheet = book.active\n"
        "def cell(c):\n"
        "    v = c.value\n"
        "    if isinstance(v, datetime.datetime): return ['date', v.strftime('%d.%m.%Y')]\n"
        "    if isinstance(v, (int, float)): return ['number', v, c.number_format]\n"
        "    return ['text', v]\n"
        "print(json.dumps({'sheets': book.sheetnames, 'freeze': sheet.freeze_panes,\n"
        "    'title': sheet['A1'].value,\n"
        "    'heading': [c.value for c in sheet[5]], 'bold': [c.font.b for c in sheet[5]],\n"
        "    'rows': [[cell(c) for c in sheet[r]] for r in range(6, 9)],\n"
        "    'total': [values.cell(9, 5).value, sheet.cell(9, 5).value, sheet.cell(9, 1).value],\n"
        "    'widths': [sheet.column_dimensions[l].width for l in 'ABCDE']}, ensure_ascii=False))",
        file);
    const QJsonObject book = QJsonDocument::fromJson(report.toUtf8()).object();
    EXPECT_EQ(book["sheets"].toVariant().toStringList(), QStringList({"Остатки"}));
    EXPECT_EQ(book["title"].toString(), "Остатки по складу готовой продукции");
    EXPECT_EQ(book["freeze"].toString(), "A6") << "the headings stay in view";
    EXPECT_EQ(
        book["heading"].toVariant().toStringList(),
        QStringList({"№ карт.", "Наименование ЧТО", "Дата ост.", "Цена", "Кол-во на остатке"}));
    for (const auto bold : book["bold"].toArray())
        EXPECT_TRUE(bold.toBool());
    const QJsonArray rows = book["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const auto at = [&](int r, int c) {
        return rows[r].toArray()[c].toArray();
    };
    EXPECT_EQ(at(0, 0), QJsonArray({"text", "0120"})) << "a card number keeps its zero";
    EXPECT_EQ(at(0, 1), QJsonArray({"text", "Корпус КР-1"}));
    EXPECT_EQ(at(0, 2), QJsonArray({"date", "15.12.2026"}));
    EXPECT_EQ(at(0, 3), QJsonArray({"number", 12.5, "0.00"}));
    EXPECT_EQ(at(1, 3), QJsonArray({"number", 3, "0.00"}));
    EXPECT_EQ(at(2, 3), QJsonArray({"number", 0.25, "0.00"}));
    EXPECT_EQ(at(0, 4), QJsonArray({"number", 10, "0"}));
    EXPECT_EQ(at(2, 4)[1], QJsonValue::Null) << "an empty cell stays empty";
    const QJsonArray total = book["total"].toArray();
    EXPECT_EQ(total[0].toDouble(), 12);
    EXPECT_EQ(total[1].toString(), "=SUM(E6:E8)");
    EXPECT_EQ(total[2].toString(), "Итого");
    const QJsonArray widths = book["widths"].toArray();
    EXPECT_GT(widths[1].toDouble(), widths[0].toDouble()) << "the name column is wider";
}

// The temporary folder of this process, set for one test and given back after it.
class TemporaryFolderSetting
{
public:
    explicit TemporaryFolderSetting(const QString& folder)
    {
        for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.append({name, qEnvironmentVariable(name)});
            else
                m_unset.append(name);
            set(name, QDir::toNativeSeparators(folder));
        }
    }
    ~TemporaryFolderSetting()
    {
        for (const auto& [name, value] : m_saved)
            set(name, value);
        for (const char* name : m_unset)
            qunsetenv(name);
    }
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

private:
    static void set(const char* name, const QString& value)
    {
#ifdef Q_OS_WIN
        // Through the wide environment: the narrow one holds only the ANSI code page's letters.
        _wputenv((QString::fromLatin1(name) + QLatin1Char('=') + value).toStdWString().c_str());
#else
        qputenv(name, value.toLocal8Bit());
#endif
    }
    QList<std::pair<const char*, QString>> m_saved;
    QList<const char*> m_unset;
};

// What lies in a folder while a workbook is being written: looked at on its first step.
class FolderWatchingProgress : public platform::Progress
{
public:
    explicit FolderWatchingProgress(QString folder) : m_folder(std::move(folder)) {}
    bool advance(qint64) override
    {
        if (!m_seen)
            m_seen = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
        return true;
    }
    void setText(const QString&) override {}
    QStringList seen() const { return m_seen.value_or(QStringList()); }

private:
    QString m_folder;
    std::optional<QStringList> m_seen;
};

// A share or a Documents folder named in Cyrillic, and a user's TEMP under a login whose letters
// (Kazakh "ә") no 8-bit Windows code page for Russian holds: the workbook is saved there, and
// the temporary files it is made of lie in that TEMP while it is written.
TEST_F(Files, XlsxIsSavedIntoAFolderOfAnyNameWithTemporaryFilesInTheUsersTemp)
{
    const QString folder = path("Склад готовой продукции Әлия");
    const QString temp = path("Әлия AppData Temp");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString file = folder + QStringLiteral("/Остатки.xlsx");
    QStringList seenInTemp;
    {
        const TemporaryFolderSetting setting(temp);
        FolderWatchingProgress progress(temp);
        ASSERT_NO_THROW(writeXlsx(sampleDocument(), file, &progress));
        seenInTemp = progress.seen();
    }
    const QString title = python("import sys, openpyxl\n"
                                 "print(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)",
                                 file);
    EXPECT_EQ(title.trimmed(), "Остатки по складу готовой продукции");
#ifdef Q_OS_WIN
    // (On Linux a temporary file is unlinked as soon as it is opened, and no folder shows it.)
    EXPECT_FALSE(seenInTemp.isEmpty()) << "no temporary file of the workbook in TEMP";
#endif
    EXPECT_EQ(QDir(temp).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"Остатки.xlsx"}));
}

TEST_F(Files, PdfHoldsTitleRowsTotalsAndPageNumbersAsText)
{
    const QString file = path("Остатки.pdf");
    const Document document = sampleDocument(150);
    writePdf(document, file);
    const PdfInfo info = pdfInfo(file);
    ASSERT_GE(info.pages, 2) << "150 rows take more than a page";
    EXPECT_FALSE(info.landscape) << "five columns fit a portrait page";
    const QString text = pdfText(file);
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), info.pages);
    EXPECT_TRUE(pages.front().contains("Остатки по складу готовой продукции"));
    EXPECT_TRUE(pages.front().contains("Кладовщик: 1. Ардинова О.Т."));
    EXPECT_TRUE(pages.front().contains("Дата печати: 22.12.2026"));
    for (int p = 0; p < pages.size(); ++p) {
        EXPECT_TRUE(pages[p].contains("Наименование")) << "headings on page " << p + 1;
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Лист %1 из %2").arg(p + 1).arg(pages.size())))
            << pages[p].toStdString();
    }
    EXPECT_TRUE(text.contains("Корпус КР-1"));
    EXPECT_TRUE(text.contains("Болт \"М10\"; оцинк."));
    EXPECT_TRUE(text.contains("149")) << "the last row";
    EXPECT_FALSE(pages.front().contains("Итого"));
    EXPECT_TRUE(pages.back().contains("Итого"));
    EXPECT_TRUE(pages.back().contains("600")) << "50 × (10 + 2) in the quantity column";
    EXPECT_TRUE(pages.back().contains("Строк: 150"));
    EXPECT_TRUE(pages.back().contains("Сумма остатков по ценам: 131,00"));
}

TEST_F(Files, WideListsArePrintedInLandscape)
{
    Document document = sampleDocument();
    for (int i = 0; i < 8; ++i)
        document.columns.push_back({QStringLiteral("Добавочная колонка %1").arg(i), Kind::Text});
    const auto cell = document.cell;
    document.cell = [cell](qsizetype r, int c) {
        return c < 5 ? cell(r, c) : QStringLiteral("длинный текст колонки");
    };
    const QString file = path("широкий.pdf");
    writePdf(document, file);
    EXPECT_TRUE(pdfInfo(file).landscape);
    EXPECT_TRUE(pdfText(file).contains("Корпус КР-1"));
}

// A printout measures its cells once, for the printer, before the preview opens: the preview's
// paintings, again after the storekeeper turned the page, paint from those measures.
TEST_F(Files, APrintoutMeasuresItsCellsOnceHoweverOftenItIsPainted)
{
    const Document document = sampleDocument(150);
    const QString file = path("просмотр.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    Printout printout(document);
    ASSERT_TRUE(printout.setUp(printer, nullptr));
    EXPECT_GE(printout.paint(printer, nullptr), 2);
    printer.setPageOrientation(QPageLayout::Landscape);
    const int pages = printout.paint(printer, nullptr);
    EXPECT_EQ(printout.measurings(), 1);
    EXPECT_TRUE(pdfInfo(file).landscape);
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Лист %1 из %1").arg(pages))) << text.toStdString();
    EXPECT_TRUE(text.contains("Строк: 150"));
}

// A stop the storekeeper asks for at any step of the writing, the last too (while the workbook is
// packed into its file, in one long call), leaves no file and no part of one; asked for past the
// last step, it comes too late and the file is there.
TEST_F(Files, AStopAskedAtAnyStepLeavesNoFile)
{
    const Document document = sampleDocument();
    const qint64 steps = 2 * document.rowCount;
    for (const auto write : {&writeCsv, &writeXlsx}) {
        for (const qint64 stopFrom : {qint64(0), document.rowCount, steps, steps + 1}) {
            SCOPED_TRACE(stopFrom);
            const QString file = path("Остатки");
            auto record = std::make_shared<ProgressRecord>();
            record->stopFrom = stopFrom;
            bool written = false;
            {
                RecordingProgress progress(record);
                written = write(document, file, &progress);
            }
            EXPECT_EQ(written, stopFrom > steps);
            EXPECT_EQ(QFileInfo::exists(file), written);
            QFile::remove(file);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }
}

TEST_F(Files, FailedSaveNamesTheFileAndKeepsNoPart)
{
    const QString file = path("нет такой папки/Остатки.csv");
    for (const auto write : {&writeCsv, &writeXlsx, &writePdf}) {
        try {
            write(sampleDocument(), file, nullptr);
            ADD_FAILURE() << "a file in a missing folder was reported as written";
        } catch (const DocumentError& error) {
            EXPECT_TRUE(error.message().startsWith("Не удалось сохранить файл")) << error.what();
            EXPECT_TRUE(error.message().contains("Остатки.csv")) << error.what();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

} // namespace
