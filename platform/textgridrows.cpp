/*
 * Packs rows of texts into large blocks of UTF-16 units and reads single cells back as views.
 * pack() writes a row into the free room of the last block, addRow() keeps the pointer to its
 * start, and visitTexts() later walks from that pointer, text by text. Blocks are added but never
 * moved or resized, so the row pointers stay good as more rows come.
 */
#include "platform/textgridrows.h"

#include <algorithm>
#include <cstring>

namespace platform {

// ---------------------------------------------------------------------------------------------
// TextRows
//
// A row is packed as its text count followed by each text's length and units. Counts and
// lengths below 0x8000 take one unit; longer ones two, the first with its top bit set.

namespace {

// 262144 units, 512 KiB a block; a row that needs more gets a block of its own size.
constexpr qsizetype blockUnits = qsizetype(1) << 18;

qsizetype numberUnits(qsizetype number)
{
    return number < 0x8000 ? 1 : 2;
}

char16_t* putNumber(char16_t* to, qsizetype number)
{
    // 70000 is 0x11170 and becomes 0x8001, 0x1170; takeNumber() joins them again. Numbers must
    // stay below 2^31, as the first unit has 15 bits left for the upper part.
    if (number < 0x8000) {
        *to++ = char16_t(number);
    } else {
        *to++ = char16_t(0x8000 | (number >> 16));
        *to++ = char16_t(number & 0xffff);
    }
    return to;
}

qsizetype takeNumber(const char16_t*& from)
{
    const qsizetype first = *from++;
    if (first < 0x8000)
        return first;
    return ((first & 0x7fff) << 16) | *from++;
}

// The row's texts as views into its packed units.
template <typename Visit> void visitTexts(const char16_t* row, Visit visit)
{
    if (!row)
        return;
    const qsizetype count = takeNumber(row);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype length = takeNumber(row);
        if (!visit(int(i), QStringView(row, length)))
            return;
        row += length;
    }
}

} // namespace

TextRows::TextRows(std::vector<std::vector<QString>> rows)
{
    reserve(qsizetype(rows.size()));
    std::vector<QStringView> views;
    for (const auto& row : rows) {
        views.assign(row.begin(), row.end());
        addRow(views);
    }
}

TextRows::TextRows(std::initializer_list<std::vector<QString>> rows)
    : TextRows(std::vector<std::vector<QString>>(rows))
{}

TextRows::TextRows(TextRows&&) noexcept = default;
TextRows& TextRows::operator=(TextRows&&) noexcept = default;
TextRows::~TextRows() = default;

// Trailing empty texts are cut, inner ones kept as a length of 0 so that later columns keep their
// place. "ab", "", "c", "" is packed as 3, 2, a, b, 0, 1, c: 7 units.
const char16_t* TextRows::pack(std::span<const QStringView> texts)
{
    size_t count = texts.size();
    while (count > 0 && texts[count - 1].isEmpty())
        --count;
    if (count == 0)
        return nullptr;
    qsizetype units = numberUnits(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        units += numberUnits(texts[i].size()) + texts[i].size();
    // A row never spans two blocks. What is left of the old block stays unused from here on.
    if (units > m_room) {
        const qsizetype size = std::max(units, blockUnits);
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(size)));
        m_free = m_blocks.back().get();
        m_room = size;
    }
    char16_t* const row = m_free;
    char16_t* to = putNumber(row, qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        to = putNumber(to, texts[i].size());
        to = std::copy_n(texts[i].utf16(), texts[i].size(), to);
    }
    m_free += units;
    m_room -= units;
    return row;
}

void TextRows::addRow(std::span<const QStringView> texts)
{
    m_rows.push_back(pack(texts));
}

QStringView TextRows::cell(qsizetype row, int column) const
{
    if (row < 0 || row >= size() || column < 0)
        return {};
    QStringView found;
    // Texts differ in length, so a column is found only by stepping over those before it. A column
    // past the stored count is never reached and leaves the view empty.
    visitTexts(m_rows[size_t(row)], [&](int i, QStringView text) {
        if (i < column)
            return true;
        found = text;
        return false;
    });
    return found;
}

int TextRows::cellCount(qsizetype row) const
{
    if (row < 0 || row >= size() || !m_rows[size_t(row)])
        return 0;
    const char16_t* from = m_rows[size_t(row)];
    return int(takeNumber(from));
}

} // namespace platform
