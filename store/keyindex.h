#pragma once

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// Keys with a position each (a row, a record number), sorted so that the keys equal to a text,
// or beginning with it, lie side by side; a tree of minimums over that order gives the first
// position among them. Keys compare by their code units (bytes or UTF-16 units), in which a
// prefix comes before what extends it. Built once: add every key, then build().
template <typename Char> class KeyIndex
{
public:
    using View = std::basic_string_view<Char>;

    void reserve(size_t count) { m_entries.reserve(count); }

    void add(View key, int position)
    {
        m_entries.push_back({m_keys.size(), key.size(), position});
        m_keys.append(key);
    }

    void build()
    {
        std::sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
            const int order = key(a).compare(key(b));
            return order < 0 || (order == 0 && a.position < b.position);
        });
        const size_t n = m_entries.size();
        m_tree.assign(2 * n, 0);
        for (size_t i = 0; i < n; ++i)
            m_tree[n + i] = m_entries[i].position;
        for (size_t i = n; i-- > 1;)
            m_tree[i] = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
    }

    // The smallest position whose key equals text (or, for a partial key, begins with it);
    // -1 when none.
    int first(View text, bool partialKey) const
    {
        const auto begin = std::partition_point(m_entries.begin(), m_entries.end(),
                                                [&](const Entry& e) { return key(e) < text; });
        const auto end = std::partition_point(begin, m_entries.end(), [&](const Entry& e) {
            return partialKey ? key(e).starts_with(text) : key(e) == text;
        });
        if (begin == end)
            return -1;
        size_t lo = size_t(begin - m_entries.begin()) + m_entries.size();
        size_t hi = size_t(end - m_entries.begin()) + m_entries.size();
        int best = std::numeric_limits<int>::max();
        for (; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1)
                best = std::min(best, m_tree[lo++]);
            if (hi & 1)
                best = std::min(best, m_tree[--hi]);
        }
        return best;
    }

private:
    struct Entry
    {
        size_t offset;
        size_t length;
        int position;
    };
    View key(const Entry& e) const { return View(m_keys).substr(e.offset, e.length); }

    std::basic_string<Char> m_keys; // every key, one after another
    std::vector<Entry> m_entries;
    std::vector<int> m_tree;
};

} // namespace store
