/*
 * Spells out a kopeck amount by cutting the roubles into groups of three digits and naming the
 * groups from the highest down. sumInWords splits the sum and gathers the words in one list;
 * appendTriad adds the number words of a group, and pluralForm picks the noun for scales, roubles
 * and kopecks alike. The word tables are indexed directly by digit, so the callers must keep the
 * indexes within 0..9.
 */
#include "documents/sumwords.h"

#include <QStringList>
#include <array>

namespace documents {

namespace {

// Units in the masculine (рубль, миллион) and the feminine (тысяча) gender.
const std::array<const char16_t*, 10> unitsMasculine = {
    u"", u"один", u"два", u"три", u"четыре", u"пять", u"шесть", u"семь", u"восемь", u"девять"};
const std::array<const char16_t*, 10> unitsFeminine = {
    u"", u"одна", u"две", u"три", u"четыре", u"пять", u"шесть", u"семь", u"восемь", u"девять"};
const std::array<const char16_t*, 10> teens = {
    u"десять",     u"одиннадцать", u"двенадцать", u"тринадцать",   u"четырнадцать",
    u"пятнадцать", u"шестнадцать", u"семнадцать", u"восемнадцать", u"девятнадцать"};
// Entries 0 and 1 stay blank because appendTriad reads this table only from 20 up; 10..19 come
// from teens.
const std::array<const char16_t*, 10> tens = {
    u"",          u"",           u"двадцать",  u"тридцать",    u"сорок",
    u"пятьдесят", u"шестьдесят", u"семьдесят", u"восемьдесят", u"девяносто"};
const std::array<const char16_t*, 10> hundreds = {
    u"",        u"сто",      u"двести",  u"триста",    u"четыреста",
    u"пятьсот", u"шестьсот", u"семьсот", u"восемьсот", u"девятьсот"};

// The noun of a three-digit group in the forms pluralForm takes, with the gender its number must
// agree with: "одна тысяча" but "один миллион".
struct Scale
{
    const char16_t* one;
    const char16_t* few;
    const char16_t* many;
    bool feminine;
};
// Thousands, millions, billions, trillions, quadrillions: a 64-bit sum of kopecks ends there.
const std::array<Scale, 5> scales = {{
    {u"тысяча", u"тысячи", u"тысяч", true},
    {u"миллион", u"миллиона", u"миллионов", false},
    {u"миллиард", u"миллиарда", u"миллиардов", false},
    {u"триллион", u"триллиона", u"триллионов", false},
    {u"квадриллион", u"квадриллиона", u"квадриллионов", false},
}};

// Words of 1..999 in the gender asked.
void appendTriad(int n, bool feminine, QStringList& words)
{
    if (n >= 100)
        words.append(QString::fromUtf16(hundreds[size_t(n / 100)]));
    const int rest = n % 100;
    // These numbers are one word, so no unit may follow: 112 gives "сто двенадцать".
    if (rest >= 10 && rest < 20) {
        words.append(QString::fromUtf16(teens[size_t(rest - 10)]));
        return;
    }
    if (rest >= 20)
        words.append(QString::fromUtf16(tens[size_t(rest / 10)]));
    if (rest % 10 != 0)
        words.append(
            QString::fromUtf16((feminine ? unitsFeminine : unitsMasculine)[size_t(rest % 10)]));
}

} // namespace

QString pluralForm(qint64 number, const QString& one, const QString& few, const QString& many)
{
    const qint64 n = (number < 0 ? -number : number) % 100;
    // The teens take many whatever their last digit: 111 leaves 11 and gives many, while 121
    // leaves 21 and gives one.
    if (n >= 11 && n <= 14)
        return many;
    switch (n % 10) {
    case 1:
        return one;
    case 2:
    case 3:
    case 4:
        return few;
    default:
        return many;
    }
}

QString sumInWords(qint64 kopecks)
{
    const bool negative = kopecks < 0;
    // The magnitude as unsigned, so that the smallest 64-bit number has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(kopecks) : quint64(kopecks);
    const quint64 roubles = magnitude / 100;
    const int cents = int(magnitude % 100);

    QStringList words;
    if (negative)
        words.append(QStringLiteral("минус"));
    if (roubles == 0) {
        words.append(QStringLiteral("ноль"));
    } else {
        std::array<int, 6> triads{}; // units first; 2^63 kopecks stay below 10^18 roubles
        quint64 rest = roubles;
        for (int& triad : triads) {
            triad = int(rest % 1000);
            rest /= 1000;
        }
        // Group i has its noun at i - 1, since the units have none. 1 000 001 roubles make the
        // groups 1, 0, 1: "один миллион", nothing for the empty thousands, then "один" below.
        for (int i = int(triads.size()) - 1; i >= 1; --i) {
            if (triads[size_t(i)] == 0)
                continue;
            const Scale& scale = scales[size_t(i - 1)];
            appendTriad(triads[size_t(i)], scale.feminine, words);
            words.append(pluralForm(triads[size_t(i)], QString::fromUtf16(scale.one),
                                    QString::fromUtf16(scale.few), QString::fromUtf16(scale.many)));
        }
        if (triads[0] != 0)
            appendTriad(triads[0], false, words);
    }
    // The form depends on the last two digits alone, so the remainder is enough: 1 000 021 leaves
    // 21, "рубль".
    words.append(pluralForm(qint64(roubles % 1000), QStringLiteral("рубль"),
                            QStringLiteral("рубля"), QStringLiteral("рублей")));
    words.append(QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0')));
    words.append(pluralForm(cents, QStringLiteral("копейка"), QStringLiteral("копейки"),
                            QStringLiteral("копеек")));
    QString text = words.join(QLatin1Char(' '));
    // The list always holds words by now, so a first letter exists.
    text[0] = text[0].toUpper();
    return text;
}

} // namespace documents
