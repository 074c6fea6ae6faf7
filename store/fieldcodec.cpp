/*
 * Turns field bytes into numbers and dates, and numbers back into field bytes. Both parsers return
 * false on text they reject and leave out untouched, so the result must be tested before out is
 * used. The formatter rounds on decimal digits rather than on the binary value, and answers a
 * number that does not fit with an empty array.
 */
#include "store/fieldcodec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace store::fieldcodec {

bool parseNumericField(const char* p, int width, double& out)
{
    int b = 0, e = width;
    while (b < e && isBlankByte(p[b]))
        ++b;
    while (e > b && isBlankByte(p[e - 1]))
        --e;
    if (b == e)
        return false;
    int i = b;
    bool negative = false;
    if (p[i] == '-' || p[i] == '+') {
        negative = p[i] == '-';
        ++i;
    }
    quint64 mantissa = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; i < e; ++i) {
        const char c = p[i];
        if (c >= '0' && c <= '9') {
            // Nineteen digits fit 64 bits; further ones are counted but not added, and such long
            // texts are parsed again below.
            if (digits < 19)
                mantissa = mantissa * 10 + quint64(c - '0');
            ++digits;
            if (point)
                ++fraction;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Up to 15 digits stay below 2^53: "12.50" gives 1250 / 100 = 12.5.
    if (i == e && digits <= 15 && fraction <= 22) {
        // Both operands are exact, so the one division rounds correctly.
        const double v = double(mantissa) / kPow10[fraction];
        out = negative ? -v : v;
        return true;
    }
    // Long mantissas and the exponent form some writers use for F fields.
    if (i < e && p[i] != 'e' && p[i] != 'E')
        return false;
    // from_chars takes a leading minus but no plus, so only a plus is skipped.
    const char* first = p + b + ((p[b] == '+') ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(first, p + e, v);
    // The whole trimmed text must be used up, so "1e" fails, as does "1e400", which is out of
    // range.
    if (ec != std::errc() || end != p + e || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool parseDateField(const char* p, int width, QDate& out)
{
    if (width != 8)
        return false;
    int y = 0, m = 0, d = 0;
    for (int i = 0; i < 8; ++i) {
        // A blank date stops here too, at its first space.
        if (p[i] < '0' || p[i] > '9')
            return false;
        const int digit = p[i] - '0';
        if (i < 4)
            y = y * 10 + digit;
        else if (i < 6)
            m = m * 10 + digit;
        else
            d = d * 10 + digit;
    }
    if (y < 1 || !QDate::isValid(y, m, d))
        return false;
    out = QDate(y, m, d);
    return true;
}

QByteArray formatNumeric(double value, int width, int decimals)
{
    std::array<char, 512> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc())
        return {};
    std::string s(buf.data(), end);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.erase(0, 1);
    }
    const size_t dot = s.find('.');
    std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    bool roundUp = false;
    if (frac.size() > size_t(decimals)) {
        // The first dropped digit decides alone, and the sign is already off, so -2.675 becomes
        // -2.68.
        roundUp = frac[size_t(decimals)] >= '5';
        frac.resize(size_t(decimals));
    }
    frac.append(size_t(decimals) - frac.size(), '0');
    std::string digits = whole + frac;
    if (roundUp) {
        // The carry runs through nines: 9.995 with two decimals goes from 999 to 000, then gains a
        // leading 1 and reads 10.00.
        int k = int(digits.size()) - 1;
        for (; k >= 0; --k) {
            if (digits[size_t(k)] == '9') {
                digits[size_t(k)] = '0';
            } else {
                ++digits[size_t(k)];
                break;
            }
        }
        if (k < 0)
            digits.insert(digits.begin(), '1');
    }
    whole = digits.substr(0, digits.size() - size_t(decimals));
    frac = digits.substr(digits.size() - size_t(decimals));
    // Leading zeros are cut, but one stays before the point, so 0.5 is written as 0.50.
    const size_t nonZero = whole.find_first_not_of('0');
    whole = nonZero == std::string::npos ? std::string("0") : whole.substr(nonZero);
    if (digits.find_first_not_of('0') == std::string::npos)
        negative = false; // no "-0.00"
    // One place is always kept for the sign, so a column holds as many digits for negative
    // numbers as for positive ones.
    const int capacity = width - 1 - (decimals > 0 ? decimals + 1 : 0);
    // In N(6,2) the capacity is 6 - 1 - 3 = 2 whole digits, so 100.00 is refused although its six
    // characters would fill the field.
    if (int(whole.size()) > capacity)
        return {};
    std::string text = (negative ? "-" : "") + whole + (decimals > 0 ? "." + frac : "");
    QByteArray out(width, ' ');
    // Right-aligned; the capacity check above keeps this offset from going negative.
    std::memcpy(out.data() + (width - int(text.size())), text.data(), text.size());
    return out;
}

} // namespace store::fieldcodec
