/*
 * Checks how store values turn into text, numbers, whole numbers and dates, and when two values
 * count as equal. Small builders make the values, and tables of cases pass them to the conversions
 * with one shared Russian format. The throwing conversions are pinned down first, by exact results
 * and by the inputs they refuse. The last test then takes them as the reference for the
 * non-throwing variants, so it writes down no expected results of its own.
 */
#include "store/conversions.h"
#include "store/errors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <type_traits>

using namespace store;

namespace {

// The year is fixed, so the cases with two-digit years give the same result whatever the clock
// says.
const TextFormat kRussian = TextFormat::russian(2026);

Value T(const char* s)
{
    return Value::text(QString::fromUtf8(s));
}
Value N(double v)
{
    return Value::number(v);
}
Value D(int y, int m, int d)
{
    return Value::date(QDate(y, m, d));
}

TEST(TextFormat, RussianDefaults)
{
    EXPECT_EQ(kRussian.decimalSeparator, QLatin1Char(','));
    EXPECT_EQ(kRussian.shortDateFormat, QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(kRussian.dateSeparator, QLatin1Char('.'));
    // Fifty years before the year passed in, so two-digit years cover 1976 to 2075.
    EXPECT_EQ(kRussian.twoDigitYearWindowStart, 1976);
}

TEST(Conversions, ToText)
{
    struct Case
    {
        Value value;
        // In binary, 0.1 + 0.2 is slightly more than 0.3, so "0,3" shows that the text is rounded,
        // while a whole number of 15 digits must still keep them all. Negative zero loses its
        // sign. Trailing spaces are dropped from text but leading ones stay.
        const char* text;
    } cases[] = {
        {N(12.5), "12,5"},
        {N(70), "70"},
        {N(-0.25), "-0,25"},
        {N(0.1 + 0.2), "0,3"},
        {N(1234567.891), "1234567,891"},
        {N(123456789012345.0), "123456789012345"},
        {N(-0.0), "0"},
        {T("Болт М10   "), "Болт М10"},
        {T("  слева"), "  слева"},
        {D(2026, 3, 7), "07.03.2026"},
        {Value::logical(true), "True"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toText(c.value, kRussian), QString::fromUtf8(c.text)) << c.text;

    // A changed copy shows that the separator and the date pattern come from the format passed in.
    TextFormat dot = kRussian;
    dot.decimalSeparator = QLatin1Char('.');
    dot.shortDateFormat = QStringLiteral("yyyy-MM-dd");
    EXPECT_EQ(toText(N(12.5), dot), QStringLiteral("12.5"));
    EXPECT_EQ(toText(D(2026, 3, 7), dot), QStringLiteral("2026-03-07"));
}

TEST(Conversions, NullHasNoTextNumberOrDate)
{
    try {
        toText(Value(), kRussian);
        FAIL() << "Null converted to text";
    } catch (const ConversionError& e) {
        // The message is checked both as a QString and as the UTF-8 bytes of what().
        EXPECT_EQ(e.message(), QStringLiteral("Нельзя преобразовать пустое значение в текст"));
        EXPECT_STREQ(e.what(), "Нельзя преобразовать пустое значение в текст");
    }
    EXPECT_THROW(toNumber(Value(), kRussian), ConversionError);
    EXPECT_THROW(toWholeNumber(Value(), kRussian), ConversionError);
    EXPECT_THROW(toDate(Value(), kRussian), ConversionError);
}

TEST(Conversions, ToNumber)
{
    struct Case
    {
        const char* text;
        // No number means that the text must be refused. Comma and dot both serve as the decimal
        // separator, and spaces are allowed around the number but not inside it, so "1 000" fails.
        std::optional<double> number;
    } cases[] = {
        {"12,5", 12.5},
        {"12.5", 12.5},
        {" 7 ", 7},
        {"-3", -3},
        {"+4,25", 4.25},
        {"0,1", 0.1},
        {"1e+15", 1e15},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1 000", std::nullopt},
        {"12,5,0", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {"5р", std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.number) {
            EXPECT_EQ(toNumber(T(c.text), kRussian), *c.number) << c.text;
        } else {
            try {
                toNumber(T(c.text), kRussian);
                // Unlike FAIL, this does not leave the function, so the remaining cases still run.
                ADD_FAILURE() << "accepted «" << c.text << "»";
            } catch (const ConversionError& e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.text))) << e.what();
            }
        }
    }
    EXPECT_EQ(toNumber(N(3.5), kRussian), 3.5);
    EXPECT_THROW(toNumber(D(2026, 1, 1), kRussian), ConversionError);
    // What toText writes reads back as the same number.
    for (double v : {12.5, -0.001, 1e15, 1e20, 123456.789})
        EXPECT_EQ(toNumber(Value::text(toText(N(v), kRussian)), kRussian), v) << v;
}

TEST(Conversions, ToWholeNumber)
{
    EXPECT_EQ(toWholeNumber(T("42"), kRussian), 42);
    EXPECT_EQ(toWholeNumber(T(" -7 "), kRussian), -7);
    EXPECT_EQ(toWholeNumber(T("007"), kRussian), 7);
    // Numbers are rounded, whereas text with a fraction is refused below: 2.5 gives 2, but "2,5"
    // throws.
    EXPECT_EQ(toWholeNumber(N(2.4), kRussian), 2);
    EXPECT_EQ(toWholeNumber(N(2.6), kRussian), 3);
    EXPECT_EQ(toWholeNumber(N(2.5), kRussian), 2); // halves to even
    EXPECT_EQ(toWholeNumber(N(3.5), kRussian), 4);
    EXPECT_EQ(toWholeNumber(N(-2.5), kRussian), -2);
    // An exponent is refused here although toNumber takes "1e+15". The last text is beyond the
    // range of a 64-bit integer.
    for (const char* bad : {"2,5", "", "abc", "1e3", "+-1", "99999999999999999999"})
        EXPECT_THROW(toWholeNumber(T(bad), kRussian), ConversionError) << bad;
}

TEST(Conversions, ToDate)
{
    struct Case
    {
        const char* text;
        // The two-digit years follow the window: 76 is 1976, 75 is 2075, 00 is 2000.
        QDate date;
    } cases[] = {
        {"07.03.2026", QDate(2026, 3, 7)}, {"7.3.2026", QDate(2026, 3, 7)},
        {"07.03.26", QDate(2026, 3, 7)},   {"01.01.76", QDate(1976, 1, 1)},
        {"31.12.75", QDate(2075, 12, 31)}, {"29.02.2024", QDate(2024, 2, 29)},
        {" 1.1.00 ", QDate(2000, 1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toDate(T(c.text), kRussian), c.date) << c.text;

    // A day the month lacks is refused, not carried into the next month. So are a three-digit
    // year, a foreign separator, and a missing or extra part.
    for (const char* bad : {"31.02.26", "29.02.2023", "13.13.2026", "00.01.2026", "1.1.026",
                            "07/03/2026", "07.03", "", "завтра", "07.03.2026.1"}) {
        try {
            toDate(T(bad), kRussian);
            ADD_FAILURE() << "accepted «" << bad << "»";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("«%1» — неверная дата").arg(QString::fromUtf8(bad)));
        }
    }

    // The pattern also sets the order of the parts: month first makes 3/7/2026 the seventh of
    // March.
    TextFormat us = kRussian;
    us.shortDateFormat = QStringLiteral("M/d/yyyy");
    us.dateSeparator = QLatin1Char('/');
    EXPECT_EQ(toDate(T("3/7/2026"), us), QDate(2026, 3, 7));
    EXPECT_EQ(toDate(D(2026, 3, 7), kRussian), QDate(2026, 3, 7));
    EXPECT_THROW(toDate(N(1), kRussian), ConversionError);
}

TEST(Conversions, ValuesEqual)
{
    struct Case
    {
        Value a, b;
        // Two texts are compared as text, ignoring only trailing spaces. Text against a number or
        // date is compared by value, so "03" equals 3, and text that cannot be converted is
        // unequal instead of raising an error. Null equals only Null.
        bool equal;
    } cases[] = {
        {Value(), Value(), true},
        {Value(), T(""), false},
        {Value(), N(0), false},
        {T("abc"), T("abc   "), true},
        {T("abc"), T("ABC"), false},
        {T(" abc"), T("abc"), false},
        {T("3"), N(3), true},
        {N(3), T("3,0"), true},
        {T("03"), N(3), true},
        {T("2,5"), N(2.5), true},
        {T("x"), N(0), false},
        {T("07.03.26"), D(2026, 3, 7), true},
        {D(2026, 3, 7), T("7.3.2026"), true},
        {T("31.02.26"), D(2026, 3, 2), false},
        {N(1), D(2026, 1, 1), false},
        {N(0.5), N(0.5), true},
        {D(2026, 1, 1), D(2026, 1, 2), false},
    };
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(valuesEqual(c.a, c.b, kRussian), c.equal) << "row " << row;
        // Equality must not depend on the order of the operands, so each pair is also tried
        // swapped.
        EXPECT_EQ(valuesEqual(c.b, c.a, kRussian), c.equal) << "row " << row << " swapped";
        ++row;
    }
}

// The non-throwing conversions give none exactly where the throwing ones raise, and the same
// value where they do not.
TEST(Conversions, TryVariantsAgreeWithThrowingOnes)
{
    const Value values[] = {Value(),         T("42"),
                            T(" -7 "),       T("2,5"),
                            T("abc"),        T("07.03.26"),
                            T("31.02.26"),   T("ab  "),
                            N(2.5),          N(1e19),
                            N(std::nan("")), N(-0.0),
                            D(2026, 3, 7),   Value::logical(true)};
    for (const Value& v : values) {
        // Each conversion is passed by name to an auto parameter, which works only while that name
        // has a single overload.
        const auto agree = [&](auto tryTo, auto to, const char* what) {
            // Called outside the try block, so an exception from the non-throwing variant fails
            // the test instead of passing for an agreed refusal.
            const auto got = tryTo(v, kRussian);
            try {
                const auto expected = to(v, kRussian);
                // A failure here leaves only the lambda, and the other conversions of the same
                // value are still checked.
                ASSERT_TRUE(got.has_value()) << what;
                // Doubles are compared bit by bit because == would call NaN different from itself
                // and -0.0 the same as 0.0.
                if constexpr (std::is_same_v<std::decay_t<decltype(expected)>, double>)
                    EXPECT_EQ(std::bit_cast<quint64>(*got), std::bit_cast<quint64>(expected))
                        << what;
                else
                    EXPECT_EQ(*got, expected) << what;
            } catch (const ConversionError&) {
                EXPECT_FALSE(got.has_value()) << what;
            }
        };
        agree(tryToText, toText, "text");
        agree(tryToNumber, toNumber, "number");
        agree(tryToWholeNumber, toWholeNumber, "whole number");
        agree(tryToDate, toDate, "date");
    }
}

} // namespace
