// The Russian order of texts that the lists sort by, the same on Linux and on Windows.

#include "documents/collation.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

int sign(int x)
{
    return (x > 0) - (x < 0);
}

TEST(RussianCollation, OrdersAndEqualities)
{
    struct Case
    {
        const char* name;
        QStringList ascending; // each strictly before the next
    };
    const Case cases[] = {
        {"Cyrillic alphabetically, Ё between Е and Ж",
         {"ангар",  "Болт", "Вал",  "Гайка", "Диск",  "Ель",   "Ёрш",  "Жук",   "Зуб",
          "Ива",    "Йод",  "Кран", "Лом",   "Мел",   "Нож",   "Обод", "Пила",  "Рым",
          "Сверло", "Трос", "Угол", "Фреза", "Хомут", "Цепь",  "Чека", "Шайба", "Щит",
          "Ъ",      "Ы",    "Ь",    "Эмаль", "Юбка",  "Яблоко"}},
        {"an accent counts only where the letters are the same",
         {"ежик", "ёжик", "ежики", "Елка", "ёлка", "елки"}},
        {"spaces and punctuation, then numbers, Cyrillic, Latin",
         {"", " ", "-", ",", ".", "(", "/", "+", "0", "7", "12", "ж", "a", "Z", "µ"}},
        {"numbers by value, wherever they stand",
         {"Болт 2", "Болт 2,5", "Болт 10", "Болт 10 мм", "Болт 100", "Болт М6", "Болт М8",
          "Болт М10"}},
        {"symbols, letters and the unknown",
         {"#", "€", "5", "Г", "Ѓ", "Ґ", "Д", "я", "z", "\u4e2d"}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i + 1 < c.ascending.size(); ++i) {
            const QString& a = c.ascending[i];
            const QString& b = c.ascending[i + 1];
            EXPECT_LT(documents::compareRussian(a, b), 0)
                << c.name << ": " << a.toStdString() << " before " << b.toStdString();
            EXPECT_GT(documents::compareRussian(b, a), 0)
                << c.name << ": " << b.toStdString() << " after " << a.toStdString();
        }
    }
    const std::pair<const char*, const char*> equal[] = {
        {"Болт", "БОЛТ"},           {"ёлка", "ЁЛКА"}, {"Bolt", "bolt"}, {"a1", "a001"}, {"0", "00"},
        {"Болт\u00ad", "Болт"}, // a soft hyphen is not seen
        {"Шайба 8…", "Шайба 8..."},
    };
    for (const auto& [a, b] : equal)
        EXPECT_EQ(documents::compareRussian(QString::fromUtf8(a), QString::fromUtf8(b)), 0)
            << a << " = " << b;
}

// The bytes a long list is sorted by compare as the keys do: random texts of letters with and
// without accents, numbers, punctuation, characters spelt as several letters, characters that
// are not seen, and characters outside the table (whose weights take the longer form).
TEST(RussianCollation, BytesCompareAsTheKeys)
{
    const QString pool =
        QString::fromUtf8("аАеЕёЁжZz 0079,.-…№™\u00ad\u4e2d\uffff\u0001\u0100\u0500Ґ");
    QRandomGenerator random(5);
    auto text = [&] {
        QString t;
        for (int i = random.bounded(6); i > 0; --i)
            t += pool[random.bounded(int(pool.size()))];
        return t;
    };
    auto bytes = [](const QString& t) {
        std::string out;
        documents::appendCollationBytes(t, out);
        return out;
    };
    for (int n = 0; n < 20000; ++n) {
        const QString a = text();
        const QString b = random.bounded(4) ? text() : a + text();
        EXPECT_EQ(sign(bytes(a).compare(bytes(b))), sign(documents::compareRussian(a, b)))
            << '"' << a.toStdString() << "\" against \"" << b.toStdString() << '"';
    }
}

// Where Qt collates through ICU (Linux), the order is ICU's Russian one for every text of the
// tables' code page: random texts, biased towards what product names hold, compare as there.
TEST(RussianCollation, AgreesWithIcusRussianOrder)
{
    QCollator icu{QLocale(QLocale::Russian, QLocale::Russia)};
    icu.setCaseSensitivity(Qt::CaseInsensitive);
    icu.setNumericMode(true);
    if (icu.compare(QStringLiteral("Bolt"), QStringLiteral("Болт")) < 0)
        GTEST_SKIP() << "Qt collates through the system here, not through ICU";
    QString codePage; // every character of code page 1251 but the control codes
    for (char16_t c = 0x20; c < 0x7f; ++c)
        codePage += QChar(c);
    codePage += QString::fromUtf8(
        "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—™љ›њќћџ\u00a0ЎўЈ¤Ґ¦§Ё©Є«¬\u00ad®Ї°±Ііґµ¶·ё№є»јЅѕї");
    for (char16_t c = 0x410; c <= 0x44f; ++c)
        codePage += QChar(c);
    const QString common = QString::fromUtf8("аеёоЕЁБбвжя  0019.,-№\"AaZz");
    QRandomGenerator random(20261222);
    auto text = [&] {
        QString t;
        const int length = random.bounded(7);
        for (int i = 0; i < length; ++i) {
            const QString& from = random.bounded(2) ? common : codePage;
            t += from[random.bounded(int(from.size()))];
        }
        return t;
    };
    int disagreements = 0;
    for (int n = 0; n < 20000 && disagreements < 10; ++n) {
        QString a = text();
        QString b = random.bounded(3) ? text() : a;
        if (b == a && !a.isEmpty()) // a near neighbour: one character changed
            b[random.bounded(int(a.size()))] = common[random.bounded(int(common.size()))];
        const int expected = sign(icu.compare(a, b));
        const int got = sign(documents::compareRussian(a, b));
        if (got != expected) {
            ++disagreements;
            ADD_FAILURE() << "\"" << a.toStdString() << "\" against \"" << b.toStdString()
                          << "\": " << got << ", ICU " << expected;
        }
    }
}

} // namespace
