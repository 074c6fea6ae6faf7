#include "store/keyindex.h"
#include "store/text.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace store;

namespace {

TEST(Text, TrailingBlanksAndPadding)
{
    EXPECT_EQ(withoutTrailingBlanks(u"ab  "), u"ab");
    EXPECT_EQ(withoutTrailingBlanks(u" a b"), u" a b");
    EXPECT_EQ(withoutTrailingBlanks(QStringView(u"ab\0 ", 4)), QStringView(u"ab\0", 3));
    EXPECT_TRUE(withoutTrailingBlanks(u"   ").isEmpty());
    EXPECT_EQ(withoutPadding(QStringView(u"ab \0 \0", 6)), u"ab");
    EXPECT_EQ(withoutPadding(QByteArrayView("ab \0 \0", 6)), QByteArrayView("ab"));
    EXPECT_EQ(withoutPadding(QByteArrayView(" a\tb")), QByteArrayView(" a\tb"));
}

// The first position among equal keys, or among keys that begin with a text, whatever order
// the keys were added in.
TEST(KeyIndex, FirstPositionOfEqualOrPrefixedKeys)
{
    KeyIndex<char> index;
    const std::pair<std::string_view, int> keys[] = {
        {"melon", 5}, {"apple", 7}, {"apricot", 2}, {"apple", 3}, {"", 9}, {"b", 4}, {"\xff", 1}};
    for (const auto& [key, position] : keys)
        index.add(key, position);
    index.build();
    struct Case
    {
        std::string_view text;
        bool partial;
        int first;
    };
    const Case cases[] = {{"apple", false, 3},  {"ap", true, 2},    {"ap", false, -1},
                          {"apples", true, -1}, {"", false, 9},     {"", true, 1},
                          {"b", true, 4},       {"\xff", false, 1}, {"c", true, -1},
                          {"melon", true, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(index.first(c.text, c.partial), c.first) << c.text << " " << c.partial;

    KeyIndex<char> none;
    none.build();
    EXPECT_EQ(none.first("a", true), -1);
}

} // namespace
