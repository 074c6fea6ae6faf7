#include "store/codepage.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

// The upper halves of the two code pages as their published charts give them; U+FFFD marks
// the byte 1251 leaves undefined. The lower halves are ASCII in both.
struct Chart
{
    CodePage page;
    const char* name;
    const char16_t* upperHalf;
};

const Chart kCharts[] = {
    {CodePage::Windows1251, "1251",
     u"ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\uFFFD™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї"
     u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя"},
    {CodePage::Dos866, "866",
     u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤"
     u"╥╙╘╒╓╫╪┘┌█▄▌▐▀рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00A0"},
};

class CodePageChart : public ::testing::TestWithParam<Chart>
{};

// Whichever conversion the system offers (Windows' own or Qt's codecs), every byte decodes to
// the chart's character and every character encodes back to its byte.
TEST_P(CodePageChart, EveryByteDecodesAndEncodesAsTheChartSays)
{
    const Chart& chart = GetParam();
    const CodePageTables& t = codePageTables(chart.page);
    const std::u16string_view upper(chart.upperHalf);
    ASSERT_EQ(upper.size(), 128u);
    for (int b = 0; b < 256; ++b) {
        const char16_t expected = b < 0x80 ? char16_t(b) : upper[size_t(b - 0x80)];
        EXPECT_EQ(int(t.decode[size_t(b)]), int(expected)) << chart.name << " byte " << b;
        if (expected != 0xFFFD && b != 0) {
            EXPECT_EQ(int(t.encode[expected]), b) << chart.name << " byte " << b;
        }
    }
    // Nothing encodes to a byte the chart leaves undefined, and characters of no Cyrillic page
    // have no byte.
    for (char16_t c : {u'\uFFFD', u'ä', u'ß', u'\u0098', u'丁'})
        EXPECT_EQ(t.encode[c], 0) << chart.name << " U+" << std::hex << int(c);
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageChart, ::testing::ValuesIn(kCharts),
                         [](const auto& info) { return std::string("cp") + info.param.name; });

TEST(CodePageText, EncodesExactlyOrMarksWhatThePageLacks)
{
    const QString word = QString::fromUtf8("Ёлка №5 ");
    EXPECT_EQ(encodeExactly(word, CodePage::Windows1251), QByteArray("\xA8\xEB\xEA\xE0 \xB9"
                                                                     "5 "));
    EXPECT_EQ(encodeExactly(word, CodePage::Dos866), QByteArray("\xF0\xAB\xAA\xA0 \xFC"
                                                                "5 "));
    EXPECT_EQ(decodeText(QByteArray("\xA8\xEB\xEA\xE0 \xB9"
                                    "5 "),
                         CodePage::Windows1251),
              word);
    EXPECT_EQ(decodeText(QByteArray("\xF0\xAB\xAA\xA0 \xFC"
                                    "5 "),
                         CodePage::Dos866),
              word);

    // The euro sign is in 1251 but not in 866; an exact encoding refuses it, a lossy one
    // writes '?' in its place and keeps the rest.
    const QString price = QString::fromUtf8("5€ цена");
    EXPECT_EQ(encodeExactly(price, CodePage::Windows1251), QByteArray("5\x88 \xF6\xE5\xED\xE0"));
    EXPECT_EQ(encodeExactly(price, CodePage::Dos866), std::nullopt);
    EXPECT_EQ(encodeText(price, CodePage::Dos866), QByteArray("5? \xE6\xA5\xAD\xA0"));
    EXPECT_EQ(encodeExactly(QString(), CodePage::Dos866), QByteArray());
}

} // namespace
