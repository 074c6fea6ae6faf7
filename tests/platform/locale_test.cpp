#include "platform/locale.h"
#include "tests/support/qtprinting.h"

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

TEST(Locale, SystemFormatIsConsistent)
{
    const LocaleServices locale = LocaleServices::system();
    EXPECT_EQ(locale.today(), QDate::currentDate());
    EXPECT_FALSE(locale.shortDateFormat().isEmpty());
    EXPECT_FALSE(locale.dateSeparator().isLetter());
    // Today's text reads back as today in the same format.
    QDate read = QDate::fromString(locale.todayText(), locale.shortDateFormat());
    if (read.isValid() && read.year() < 2000)
        read = read.addYears(100); // a two-digit year format
    EXPECT_EQ(read, locale.today());
}

} // namespace
