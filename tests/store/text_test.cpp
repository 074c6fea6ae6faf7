#include "store/dbftable.h"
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

// A C field's bytes as read keep their blanks and drop the zero bytes at the end; as compared
// they drop the trailing blanks as well, but nothing inside the value.
TEST(Text, FieldBytesAsReadAndCompared)
{
    struct Case
    {
        QByteArrayView field;
        QByteArrayView read;
        QByteArrayView compared;
    };
    const Case cases[] = {
        {QByteArrayView("ab    "), QByteArrayView("ab    "), QByteArrayView("ab")},
        {QByteArrayView("ab\0\0\0\0", 6), QByteArrayView("ab"), QByteArrayView("ab")},
        {QByteArrayView("ab  \0\0", 6), QByteArrayView("ab  "), QByteArrayView("ab")},
        {QByteArrayView("ab\0 ", 4), QByteArrayView("ab\0 ", 4), QByteArrayView("ab\0", 3)},
        {QByteArrayView(" \0", 2), QByteArrayView(" "), QByteArrayView()},
        {QByteArrayView("      "), QByteArrayView("      "), QByteArrayView()},
        {QByteArrayView(), QByteArrayView(), QByteArrayView()},
        {QByteArrayView(" abcde"), QByteArrayView(" abcde"), QByteArrayView(" abcde")},
    };
    for (const Case& c : cases) {
        // The field sits between other bytes, so nothing is read past its width.
        const QByteArray record = "*xy" + c.field.toByteArray() + "zz";
        FieldInfo field;
        field.offset = 2;
        field.width = int(c.field.size());
        const QByteArray shown = c.field.toByteArray().toHex();
        EXPECT_EQ(readFieldBytes(record, field), c.read) << shown.constData();
        EXPECT_EQ(comparedFieldBytes(record, field), c.compared) << shown.constData();
    }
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
