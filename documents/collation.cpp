#include "documents/collation.h"

#include <algorithm>
#include <iterator>

namespace documents {

namespace {

// One collation element: its first-level weight (0: none) and its second-level one (0: the
// common weight of a character without an accent).
struct Element
{
    std::uint16_t primary;
    std::uint8_t secondary;
};

struct Weights
{
    char16_t character;
    Element elements[3]; // unused ones are all zero
};

// The weights of every character of code page 1251 but the digits, which are read as numbers.
// They keep the order and the equalities of ICU's Russian collation (CLDR 42) at its second
// level; only the values are renumbered: spaces, punctuation and symbols from 0x0001, letters
// from 0x1000, Cyrillic first. A character several elements long (the ellipsis, "No" sign,
// trade mark) sorts as its letters; a character without elements (control codes, the soft
// hyphen) is ignored.
constexpr Weights table[] = {
    {0x0000, {}},                         // control
    {0x0001, {}},                         // control
    {0x0002, {}},                         // control
    {0x0003, {}},                         // control
    {0x0004, {}},                         // control
    {0x0005, {}},                         // control
    {0x0006, {}},                         // control
    {0x0007, {}},                         // control
    {0x0008, {}},                         // control
    {0x0009, {{0x0001, 0}}},              // tab
    {0x000A, {{0x0002, 0}}},              // line feed
    {0x000B, {{0x0003, 0}}},              // line tabulation
    {0x000C, {{0x0004, 0}}},              // form feed
    {0x000D, {{0x0005, 0}}},              // carriage return
    {0x000E, {}},                         // control
    {0x000F, {}},                         // control
    {0x0010, {}},                         // control
    {0x0011, {}},                         // control
    {0x0012, {}},                         // control
    {0x0013, {}},                         // control
    {0x0014, {}},                         // control
    {0x0015, {}},                         // control
    {0x0016, {}},                         // control
    {0x0017, {}},                         // control
    {0x0018, {}},                         // control
    {0x0019, {}},                         // control
    {0x001A, {}},                         // control
    {0x001B, {}},                         // control
    {0x001C, {}},                         // control
    {0x001D, {}},                         // control
    {0x001E, {}},                         // control
    {0x001F, {}},                         // control
    {0x0020, {{0x0006, 0}}},              // space
    {0x0021, {{0x000E, 0}}},              // exclamation mark
    {0x0022, {{0x0018, 0}}},              // quotation mark
    {0x0023, {{0x002B, 0}}},              // number sign
    {0x0024, {{0x0040, 0}}},              // dollar sign
    {0x0025, {{0x002C, 0}}},              // percent sign
    {0x0026, {{0x002A, 0}}},              // ampersand
    {0x0027, {{0x0012, 0}}},              // apostrophe
    {0x0028, {{0x001E, 0}}},              // left parenthesis
    {0x0029, {{0x001F, 0}}},              // right parenthesis
    {0x002A, {{0x0027, 0}}},              // asterisk
    {0x002B, {{0x0036, 0}}},              // plus sign
    {0x002C, {{0x000B, 0}}},              // comma
    {0x002D, {{0x0008, 0}}},              // hyphen-minus
    {0x002E, {{0x0010, 0}}},              // full stop
    {0x002F, {{0x0028, 0}}},              // solidus
    {0x003A, {{0x000D, 0}}},              // colon
    {0x003B, {{0x000C, 0}}},              // semicolon
    {0x003C, {{0x0038, 0}}},              // less-than sign
    {0x003D, {{0x0039, 0}}},              // equals sign
    {0x003E, {{0x003A, 0}}},              // greater-than sign
    {0x003F, {{0x000F, 0}}},              // question mark
    {0x0040, {{0x0026, 0}}},              // commercial at
    {0x0041, {{0x1029, 0}}},              // latin capital letter a
    {0x0042, {{0x102A, 0}}},              // latin capital letter b
    {0x0043, {{0x102B, 0}}},              // latin capital letter c
    {0x0044, {{0x102C, 0}}},              // latin capital letter d
    {0x0045, {{0x102D, 0}}},              // latin capital letter e
    {0x0046, {{0x102E, 0}}},              // latin capital letter f
    {0x0047, {{0x102F, 0}}},              // latin capital letter g
    {0x0048, {{0x1030, 0}}},              // latin capital letter h
    {0x0049, {{0x1031, 0}}},              // latin capital letter i
    {0x004A, {{0x1032, 0}}},              // latin capital letter j
    {0x004B, {{0x1033, 0}}},              // latin capital letter k
    {0x004C, {{0x1034, 0}}},              // latin capital letter l
    {0x004D, {{0x1035, 0}}},              // latin capital letter m
    {0x004E, {{0x1036, 0}}},              // latin capital letter n
    {0x004F, {{0x1037, 0}}},              // latin capital letter o
    {0x0050, {{0x1038, 0}}},              // latin capital letter p
    {0x0051, {{0x1039, 0}}},              // latin capital letter q
    {0x0052, {{0x103A, 0}}},              // latin capital letter r
    {0x0053, {{0x103B, 0}}},              // latin capital letter s
    {0x0054, {{0x103C, 0}}},              // latin capital letter t
    {0x0055, {{0x103D, 0}}},              // latin capital letter u
    {0x0056, {{0x103E, 0}}},              // latin capital letter v
    {0x0057, {{0x103F, 0}}},              // latin capital letter w
    {0x0058, {{0x1040, 0}}},              // latin capital letter x
    {0x0059, {{0x1041, 0}}},              // latin capital letter y
    {0x005A, {{0x1042, 0}}},              // latin capital letter z
    {0x005B, {{0x0020, 0}}},              // left square bracket
    {0x005C, {{0x0029, 0}}},              // reverse solidus
    {0x005D, {{0x0021, 0}}},              // right square bracket
    {0x005E, {{0x0032, 0}}},              // circumflex accent
    {0x005F, {{0x0007, 0}}},              // low line
    {0x0060, {{0x0031, 0}}},              // grave accent
    {0x0061, {{0x1029, 0}}},              // latin small letter a
    {0x0062, {{0x102A, 0}}},              // latin small letter b
    {0x0063, {{0x102B, 0}}},              // latin small letter c
    {0x0064, {{0x102C, 0}}},              // latin small letter d
    {0x0065, {{0x102D, 0}}},              // latin small letter e
    {0x0066, {{0x102E, 0}}},              // latin small letter f
    {0x0067, {{0x102F, 0}}},              // latin small letter g
    {0x0068, {{0x1030, 0}}},              // latin small letter h
    {0x0069, {{0x1031, 0}}},              // latin small letter i
    {0x006A, {{0x1032, 0}}},              // latin small letter j
    {0x006B, {{0x1033, 0}}},              // latin small letter k
    {0x006C, {{0x1034, 0}}},              // latin small letter l
    {0x006D, {{0x1035, 0}}},              // latin small letter m
    {0x006E, {{0x1036, 0}}},              // latin small letter n
    {0x006F, {{0x1037, 0}}},              // latin small letter o
    {0x0070, {{0x1038, 0}}},              // latin small letter p
    {0x0071, {{0x1039, 0}}},              // latin small letter q
    {0x0072, {{0x103A, 0}}},              // latin small letter r
    {0x0073, {{0x103B, 0}}},              // latin small letter s
    {0x0074, {{0x103C, 0}}},              // latin small letter t
    {0x0075, {{0x103D, 0}}},              // latin small letter u
    {0x0076, {{0x103E, 0}}},              // latin small letter v
    {0x0077, {{0x103F, 0}}},              // latin small letter w
    {0x0078, {{0x1040, 0}}},              // latin small letter x
    {0x0079, {{0x1041, 0}}},              // latin small letter y
    {0x007A, {{0x1042, 0}}},              // latin small letter z
    {0x007B, {{0x0022, 0}}},              // left curly bracket
    {0x007C, {{0x003C, 0}}},              // vertical line
    {0x007D, {{0x0023, 0}}},              // right curly bracket
    {0x007E, {{0x003E, 0}}},              // tilde
    {0x007F, {}},                         // control
    {0x0098, {}},                         // control
    {0x00A0, {{0x0006, 0}}},              // no-break space
    {0x00A4, {{0x003F, 0}}},              // currency sign
    {0x00A6, {{0x003D, 0}}},              // broken bar
    {0x00A7, {{0x0024, 0}}},              // section sign
    {0x00A9, {{0x0034, 0}}},              // copyright sign
    {0x00AB, {{0x001C, 0}}},              // left-pointing double angle quotation mark
    {0x00AC, {{0x003B, 0}}},              // not sign
    {0x00AD, {}},                         // soft hyphen
    {0x00AE, {{0x0035, 0}}},              // registered sign
    {0x00B0, {{0x0033, 0}}},              // degree sign
    {0x00B1, {{0x0037, 0}}},              // plus-minus sign
    {0x00B5, {{0x1043, 0}}},              // micro sign
    {0x00B6, {{0x0025, 0}}},              // pilcrow sign
    {0x00B7, {{0x0011, 0}}},              // middle dot
    {0x00BB, {{0x001D, 0}}},              // right-pointing double angle quotation mark
    {0x0401, {{0x1006, 0}, {0x0000, 4}}}, // cyrillic capital letter io
    {0x0402, {{0x1005, 0}}},              // cyrillic capital letter dje
    {0x0403, {{0x1003, 0}, {0x0000, 2}}}, // cyrillic capital letter gje
    {0x0404, {{0x1007, 0}}},              // cyrillic capital letter ukrainian ie
    {0x0405, {{0x100A, 0}}},              // cyrillic capital letter dze
    {0x0406, {{0x100C, 0}}},              // cyrillic capital letter byelorussian-ukrainian i
    {0x0407, {{0x100C, 0}, {0x0000, 4}}}, // cyrillic capital letter yi
    {0x0408, {{0x100E, 0}}},              // cyrillic capital letter je
    {0x0409, {{0x1011, 0}}},              // cyrillic capital letter lje
    {0x040A, {{0x1014, 0}}},              // cyrillic capital letter nje
    {0x040B, {{0x101A, 0}}},              // cyrillic capital letter tshe
    {0x040C, {{0x100F, 0}, {0x0000, 2}}}, // cyrillic capital letter kje
    {0x040E, {{0x101B, 0}, {0x0000, 3}}}, // cyrillic capital letter short u
    {0x040F, {{0x1020, 0}}},              // cyrillic capital letter dzhe
    {0x0410, {{0x1000, 0}}},              // cyrillic capital letter a
    {0x0411, {{0x1001, 0}}},              // cyrillic capital letter be
    {0x0412, {{0x1002, 0}}},              // cyrillic capital letter ve
    {0x0413, {{0x1003, 0}}},              // cyrillic capital letter ghe
    {0x0414, {{0x1004, 0}}},              // cyrillic capital letter de
    {0x0415, {{0x1006, 0}}},              // cyrillic capital letter ie
    {0x0416, {{0x1008, 0}}},              // cyrillic capital letter zhe
    {0x0417, {{0x1009, 0}}},              // cyrillic capital letter ze
    {0x0418, {{0x100B, 0}}},              // cyrillic capital letter i
    {0x0419, {{0x100D, 0}}},              // cyrillic capital letter short i
    {0x041A, {{0x100F, 0}}},              // cyrillic capital letter ka
    {0x041B, {{0x1010, 0}}},              // cyrillic capital letter el
    {0x041C, {{0x1012, 0}}},              // cyrillic capital letter em
    {0x041D, {{0x1013, 0}}},              // cyrillic capital letter en
    {0x041E, {{0x1015, 0}}},              // cyrillic capital letter o
    {0x041F, {{0x1016, 0}}},              // cyrillic capital letter pe
    {0x0420, {{0x1017, 0}}},              // cyrillic capital letter er
    {0x0421, {{0x1018, 0}}},              // cyrillic capital letter es
    {0x0422, {{0x1019, 0}}},              // cyrillic capital letter te
    {0x0423, {{0x101B, 0}}},              // cyrillic capital letter u
    {0x0424, {{0x101C, 0}}},              // cyrillic capital letter ef
    {0x0425, {{0x101D, 0}}},              // cyrillic capital letter ha
    {0x0426, {{0x101E, 0}}},              // cyrillic capital letter tse
    {0x0427, {{0x101F, 0}}},              // cyrillic capital letter che
    {0x0428, {{0x1021, 0}}},              // cyrillic capital letter sha
    {0x0429, {{0x1022, 0}}},              // cyrillic capital letter shcha
    {0x042A, {{0x1023, 0}}},              // cyrillic capital letter hard sign
    {0x042B, {{0x1024, 0}}},              // cyrillic capital letter yeru
    {0x042C, {{0x1025, 0}}},              // cyrillic capital letter soft sign
    {0x042D, {{0x1026, 0}}},              // cyrillic capital letter e
    {0x042E, {{0x1027, 0}}},              // cyrillic capital letter yu
    {0x042F, {{0x1028, 0}}},              // cyrillic capital letter ya
    {0x0430, {{0x1000, 0}}},              // cyrillic small letter a
    {0x0431, {{0x1001, 0}}},              // cyrillic small letter be
    {0x0432, {{0x1002, 0}}},              // cyrillic small letter ve
    {0x0433, {{0x1003, 0}}},              // cyrillic small letter ghe
    {0x0434, {{0x1004, 0}}},              // cyrillic small letter de
    {0x0435, {{0x1006, 0}}},              // cyrillic small letter ie
    {0x0436, {{0x1008, 0}}},              // cyrillic small letter zhe
    {0x0437, {{0x1009, 0}}},              // cyrillic small letter ze
    {0x0438, {{0x100B, 0}}},              // cyrillic small letter i
    {0x0439, {{0x100D, 0}}},              // cyrillic small letter short i
    {0x043A, {{0x100F, 0}}},              // cyrillic small letter ka
    {0x043B, {{0x1010, 0}}},              // cyrillic small letter el
    {0x043C, {{0x1012, 0}}},              // cyrillic small letter em
    {0x043D, {{0x1013, 0}}},              // cyrillic small letter en
    {0x043E, {{0x1015, 0}}},              // cyrillic small letter o
    {0x043F, {{0x1016, 0}}},              // cyrillic small letter pe
    {0x0440, {{0x1017, 0}}},              // cyrillic small letter er
    {0x0441, {{0x1018, 0}}},              // cyrillic small letter es
    {0x0442, {{0x1019, 0}}},              // cyrillic small letter te
    {0x0443, {{0x101B, 0}}},              // cyrillic small letter u
    {0x0444, {{0x101C, 0}}},              // cyrillic small letter ef
    {0x0445, {{0x101D, 0}}},              // cyrillic small letter ha
    {0x0446, {{0x101E, 0}}},              // cyrillic small letter tse
    {0x0447, {{0x101F, 0}}},              // cyrillic small letter che
    {0x0448, {{0x1021, 0}}},              // cyrillic small letter sha
    {0x0449, {{0x1022, 0}}},              // cyrillic small letter shcha
    {0x044A, {{0x1023, 0}}},              // cyrillic small letter hard sign
    {0x044B, {{0x1024, 0}}},              // cyrillic small letter yeru
    {0x044C, {{0x1025, 0}}},              // cyrillic small letter soft sign
    {0x044D, {{0x1026, 0}}},              // cyrillic small letter e
    {0x044E, {{0x1027, 0}}},              // cyrillic small letter yu
    {0x044F, {{0x1028, 0}}},              // cyrillic small letter ya
    {0x0451, {{0x1006, 0}, {0x0000, 4}}}, // cyrillic small letter io
    {0x0452, {{0x1005, 0}}},              // cyrillic small letter dje
    {0x0453, {{0x1003, 0}, {0x0000, 2}}}, // cyrillic small letter gje
    {0x0454, {{0x1007, 0}}},              // cyrillic small letter ukrainian ie
    {0x0455, {{0x100A, 0}}},              // cyrillic small letter dze
    {0x0456, {{0x100C, 0}}},              // cyrillic small letter byelorussian-ukrainian i
    {0x0457, {{0x100C, 0}, {0x0000, 4}}}, // cyrillic small letter yi
    {0x0458, {{0x100E, 0}}},              // cyrillic small letter je
    {0x0459, {{0x1011, 0}}},              // cyrillic small letter lje
    {0x045A, {{0x1014, 0}}},              // cyrillic small letter nje
    {0x045B, {{0x101A, 0}}},              // cyrillic small letter tshe
    {0x045C, {{0x100F, 0}, {0x0000, 2}}}, // cyrillic small letter kje
    {0x045E, {{0x101B, 0}, {0x0000, 3}}}, // cyrillic small letter short u
    {0x045F, {{0x1020, 0}}},              // cyrillic small letter dzhe
    {0x0490, {{0x1003, 1}}},              // cyrillic capital letter ghe with upturn
    {0x0491, {{0x1003, 1}}},              // cyrillic small letter ghe with upturn
    {0x2013, {{0x0009, 0}}},              // en dash
    {0x2014, {{0x000A, 0}}},              // em dash
    {0x2018, {{0x0013, 0}}},              // left single quotation mark
    {0x2019, {{0x0014, 0}}},              // right single quotation mark
    {0x201A, {{0x0015, 0}}},              // single low-9 quotation mark
    {0x201C, {{0x0019, 0}}},              // left double quotation mark
    {0x201D, {{0x001A, 0}}},              // right double quotation mark
    {0x201E, {{0x001B, 0}}},              // double low-9 quotation mark
    {0x2020, {{0x002E, 0}}},              // dagger
    {0x2021, {{0x002F, 0}}},              // double dagger
    {0x2022, {{0x0030, 0}}},              // bullet
    {0x2026, {{0x0010, 0}, {0x0010, 0}, {0x0010, 0}}}, // horizontal ellipsis
    {0x2030, {{0x002D, 0}}},                           // per mille sign
    {0x2039, {{0x0016, 0}}},                           // single left-pointing angle quotation mark
    {0x203A, {{0x0017, 0}}},                           // single right-pointing angle quotation mark
    {0x20AC, {{0x0041, 0}}},                           // euro sign
    {0x2116, {{0x1036, 0}, {0x1037, 0}}},              // numero sign
    {0x2122, {{0x103C, 0}, {0x1035, 0}}},              // trade mark sign
};

// First-level weights of a number: its count of digits, then each digit, between the symbols
// and the letters, so that a longer number comes after a shorter one.
constexpr std::uint32_t numberBase = 0x0100;
constexpr std::uint32_t maxNumberDigits = 0x0E00;
// Characters the table does not know come after everything it does.
constexpr std::uint32_t unknownBase = 0x10000;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

const Weights* weightsOf(char16_t c)
{
    const auto* found =
        std::lower_bound(std::begin(table), std::end(table), c,
                         [](const Weights& w, char16_t x) { return w.character < x; });
    return found != std::end(table) && found->character == c ? found : nullptr;
}

// Calls add(primary, secondary) for each collation element of the text, in order.
template <typename Add> void forEachElement(QStringView text, Add add)
{
    for (qsizetype i = 0; i < text.size();) {
        if (isDigit(text[i])) {
            qsizetype end = i;
            while (end < text.size() && isDigit(text[end]))
                ++end;
            qsizetype first = i;
            while (first + 1 < end && text[first] == QLatin1Char('0'))
                ++first; // leading zeros do not count; a number of zeros alone is zero
            const auto digits =
                std::min<std::uint32_t>(std::uint32_t(end - first), maxNumberDigits);
            add(numberBase + digits, 0);
            for (qsizetype d = first; d < first + qsizetype(digits); ++d)
                add(numberBase + std::uint32_t(text[d].unicode() - u'0'), 0);
            i = end;
            continue;
        }
        const char16_t c = text[i].unicode();
        ++i;
        if (const Weights* weights = weightsOf(c)) {
            for (const Element& e : weights->elements) {
                if (e.primary != 0 || e.secondary != 0)
                    add(e.primary, e.secondary);
            }
        } else {
            add(unknownBase + c, 0);
        }
    }
}

} // namespace

CollationKey russianCollationKey(QStringView text)
{
    CollationKey primaries;
    std::vector<std::uint32_t> secondaries;
    primaries.reserve(size_t(text.size()) + 1);
    secondaries.reserve(size_t(text.size()));
    forEachElement(text, [&](std::uint32_t primary, std::uint32_t secondary) {
        if (primary != 0)
            primaries.push_back(primary);
        // The second level follows the separator, each weight above it.
        secondaries.push_back(secondary + 1);
    });
    primaries.push_back(0);
    primaries.insert(primaries.end(), secondaries.begin(), secondaries.end());
    return primaries;
}

void appendCollationBytes(QStringView text, std::string& out)
{
    // First-level weights in two bytes, those from 0xFF00 on (characters the table does not
    // know) after a 0xFF in three, so that a byte comparison orders them as their values; then
    // the separator's two zero bytes; then the second-level weights (1 to 5) in a byte each.
    // Two keys meet the separator at the same place or differ before it, so the bytes compare
    // as the weights do.
    thread_local std::string secondaries;
    secondaries.clear();
    forEachElement(text, [&](std::uint32_t primary, std::uint32_t secondary) {
        if (primary >= 0xFF00) {
            const std::uint32_t above = primary - 0xFF00;
            out += char(0xFF);
            out += char(above >> 16);
            out += char((above >> 8) & 0xFF);
            out += char(above & 0xFF);
        } else if (primary != 0) {
            out += char(primary >> 8);
            out += char(primary & 0xFF);
        }
        secondaries += char(secondary + 1);
    });
    out += '\0';
    out += '\0';
    out += secondaries;
}

int compareRussian(QStringView a, QStringView b)
{
    const CollationKey x = russianCollationKey(a);
    const CollationKey y = russianCollationKey(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

} // namespace documents
