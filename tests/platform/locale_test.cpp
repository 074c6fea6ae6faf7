// The regional settings the program takes from the system. The tests on LocaleServices::system()
// run under several locales (tests/platform/CMakeLists.txt): whatever the system writes, the
// dates the program writes read back through its own date reading, its masks and its saves.

#include "balance/balancesave.h"
#include "balance/entrygrid.h"
#include "platform/locale.h"
#include "platform/maskedit.h"
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"
#include "tests/support/qtprinting.h"
#include "tests/support/recordingdialogs.h"
#include "tests/support/tablebuilder.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::LocaleServices;

namespace {

TEST(Locale, RussianFormatsAndAFixedToday)
{
    const LocaleServices locale = LocaleServices::russian(QDate(2026, 12, 22));
    EXPECT_EQ(locale.today(), QDate(2026, 12, 22));
    EXPECT_EQ(locale.todayText(), QStringLiteral("22.12.2026"));
    EXPECT_EQ(locale.dateSeparator(), QLatin1Char('.'));
    EXPECT_EQ(locale.decimalSeparator(), QLatin1Char(','));
    const store::TextFormat format = locale.textFormat();
    EXPECT_EQ(format.shortDateFormat, QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(format.twoDigitYearWindowStart, 1976);
    EXPECT_EQ(LocaleServices::russian(QDate(2030, 1, 5)).todayText(), QStringLiteral("05.01.2030"));
}

TEST(Locale, UpperCasesCyrillic)
{
    const LocaleServices locale = LocaleServices::russian(QDate(2026, 12, 22));
    EXPECT_EQ(locale.toUpper(QStringLiteral("болт")), QStringLiteral("БОЛТ"));
    EXPECT_EQ(locale.toUpper(QStringLiteral("ёлка М8x20 шт")), QStringLiteral("ЁЛКА М8X20 ШТ"));
}

TEST(Locale, ProgramDateFormatIsNumericWithTheYearLast)
{
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("dd.MM.yyyy"), QStringLiteral("dd.MM.yyyy")},    // Russian
        {QStringLiteral("dd.MM.yy"), QStringLiteral("dd.MM.yyyy")},      // German
        {QStringLiteral("M/d/yy"), QStringLiteral("MM/dd/yyyy")},        // American
        {QStringLiteral("dd/MM/yyyy"), QStringLiteral("dd/MM/yyyy")},    // British
        {QStringLiteral("d MMM yyyy"), QStringLiteral("dd.MM.yyyy")},    // the C locale
        {QStringLiteral("MMM d, yyyy"), QStringLiteral("MM.dd.yyyy")},   // month name first
        {QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd-MM-yyyy")},    // year first
        {QStringLiteral("yy/M/d"), QStringLiteral("dd/MM/yyyy")},        // read backwards
        {QStringLiteral("d.MM.yy 'г'."), QStringLiteral("dd.MM.yyyy")},  // words after the year
        {QStringLiteral("yyyy. MM. dd."), QStringLiteral("dd.MM.yyyy")}, // two-character gaps
        {QStringLiteral("dd-MM/yyyy"), QStringLiteral("dd.MM.yyyy")},    // differing separators
        {QStringLiteral("dd_MM_yyyy"), QStringLiteral("dd.MM.yyyy")},    // the masks' blank
        {QStringLiteral("dddd d/M/yy"), QStringLiteral("dd.MM.yyyy")},   // a weekday name
        {QStringLiteral("'d' M/d/yyyy"), QStringLiteral("MM/dd/yyyy")},  // a quoted letter
    };
    for (const auto& [system, program] : cases)
        EXPECT_EQ(platform::programDateFormat(system), program) << system.toStdString();
}

// The system's own locale, whichever the test runs under.
class SystemLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
    }

    const LocaleServices locale = LocaleServices::system();
    const store::TextFormat format = locale.textFormat();
    QTemporaryDir dir;
    QString folder;
    RecordingDialogs dialogs;
};

std::string systemLocaleName()
{
    return (QLocale::system().name() + QStringLiteral(" \"") +
            QLocale::system().dateFormat(QLocale::ShortFormat) + QLatin1Char('"'))
        .toStdString();
}

// What a date field holds once the text is placed in it, read back as a date.
QDate throughMask(const QString& mask, const QString& text, const store::TextFormat& format)
{
    platform::MaskEdit edit;
    edit.setMask(mask, format.dateSeparator);
    edit.setText(text);
    return store::tryToDate(store::Value::text(edit.text()), format).value_or(QDate());
}

TEST_F(SystemLocale, DatesReadBackThroughTheEngineAndBothMasks)
{
    SCOPED_TRACE(systemLocaleName());
    EXPECT_EQ(locale.today(), QDate::currentDate());
    const QChar s = locale.dateSeparator();
    EXPECT_TRUE(s.isPunct()) << QString(s).toStdString();
    EXPECT_TRUE(
        QStringList({QStringLiteral("dd%1MM%1yyyy").arg(s), QStringLiteral("MM%1dd%1yyyy").arg(s)})
            .contains(locale.shortDateFormat()))
        << locale.shortDateFormat().toStdString();

    // Days above twelve and below ten, so that day, month and their padding all show.
    for (const QDate date : {locale.today(), QDate(2026, 12, 25), QDate(2027, 1, 5)}) {
        const QString text = store::toText(store::Value::date(date), format);
        EXPECT_EQ(store::tryToDate(store::Value::text(text), format), date) << text.toStdString();
        EXPECT_TRUE(store::valuesEqual(store::Value::text(text), store::Value::date(date), format));
        // The receipt date editor is given the date text as it is.
        EXPECT_EQ(throughMask(QStringLiteral("!99/99/0000;1;_"), text, format), date)
            << text.toStdString();
        // The balance date field is given the date with a two-digit year.
        const QString balanceText =
            balance::balanceDateText(date, locale.shortDateFormat(), locale.dateSeparator());
        EXPECT_EQ(throughMask(QStringLiteral("!99/99/00;1;_"), balanceText, format), date)
            << balanceText.toStdString();
    }
    EXPECT_EQ(locale.todayText(), store::toText(store::Value::date(locale.today()), format));
}

QDate storedDate(const platform::Session& session, const QString& file)
{
    store::TTable table(session.storeEnvironment());
    table.SetTableName(session.programFolder + file);
    table.SetActive(true);
    table.First();
    return table.RecordCount() == 1 ? table.FieldByName(QStringLiteral("DOST")).dateValue()
                                    : QDate();
}

TEST_F(SystemLocale, TodaysBalanceAndReceiptAreSaved)
{
    SCOPED_TRACE(systemLocaleName());
    const QString product = QStringLiteral("АБВГ.302123.045 Корпус");
    testsupport::catalogueTable()
        .record({product, QStringLiteral("8000001"), QStringLiteral("12.50"),
                 QStringLiteral("1.250"), QStringLiteral("01"), QStringLiteral("03"),
                 QStringLiteral("123456")})
        .write(folder);
    platform::Session session{folder, locale, &dialogs};
    store::TQuery query(session.storeEnvironment());
    query.SetRequestLive(true);
    store::TTable table(session.storeEnvironment());
    const auto create = [&](const QString& name, const QString& columns) {
        store::createTable(query, name, columns);
    };

    // The balance date as the main window's date field holds it at start.
    platform::MaskEdit balanceDate;
    balanceDate.setMask(QStringLiteral("!99/99/00;1;_"), locale.dateSeparator());
    balanceDate.setText(
        balance::balanceDateText(locale.today(), locale.shortDateFormat(), locale.dateSeparator()));
    platform::TextGrid balanceGrid;
    balanceGrid.setFixedRows(0);
    balanceGrid.setColumnCount(6);
    balanceGrid.setRowCount(1);
    const QStringList balanceRow = {
        QStringLiteral("0001"), product, QString(), QString(), QStringLiteral("5"),
        QStringLiteral("3")};
    for (int c = 0; c < balanceRow.size(); ++c)
        balanceGrid.setCell(c, 0, balanceRow[c]);
    platform::MessageFeedback shown(dialogs);
    balance::saveBalances({query, table, create}, balanceGrid, balanceDate.text(),
                          store::tables::catalogTableRef(folder), session, shown);
    dialogs.expectMessages({QStringLiteral("Данные сохранены на диск.")});
    EXPECT_EQ(storedDate(session, store::tables::balanceFile), locale.today());

    // The worksheet's date column holds today's date text, as a load writes it.
    platform::TextGrid receiptGrid;
    receiptGrid.setColumnCount(7);
    receiptGrid.setRowCount(2);
    const QStringList receiptRow = {
        QStringLiteral("1"), product,   locale.todayText(),  QStringLiteral("10"),
        QStringLiteral("4"), QString(), QStringLiteral("01")};
    for (int c = 0; c < receiptRow.size(); ++c)
        receiptGrid.setCell(c, 1, receiptRow[c]);
    receipts::saveReceipts({query, table, create}, receiptGrid, receipts::Storekeeper{true, 1},
                           session, shown);
    dialogs.expectMessages({QStringLiteral("Данные сохранены на диск.")});
    EXPECT_EQ(storedDate(session, store::tables::receiptFile), locale.today());
}

} // namespace
