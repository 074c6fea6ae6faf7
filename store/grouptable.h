#pragma once

// Groups keyed by bytes in one hash table of their own, for the grouped sums alone; inline
// because each summed record and each look-up passes through it.

#include <QByteArrayView>
#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace store::grouptable {

inline quint64 hashOfKey(QByteArrayView key)
{
    const quint64 h = quint64(qHashBits(key.data(), size_t(key.size()), 0));
    // Mixed once more so that both the low bits (the slot) and the high ones (the part and the
    // tag) vary with every byte.
    quint64 m = h ^ (h >> 33);
    m *= 0xFF51AFD7ED558CCDull;
    return m ^ (m >> 33);
}

// Which of parts the group of a hash is filed in.
inline int partOf(quint64 hash, int parts)
{
    return int(((hash >> 32) * quint64(parts)) >> 32);
}

// One group: its key (in the table's own key store) and its running sum. Kept small: a million
// records make about as many groups.
struct Group
{
    const char* key;
    quint32 length;
    qint32 error; // the place of the group's error in the table's errors, -1 for none
    double total;
};

// Groups in one open-addressed table: a slot holds the upper half of the group's hash, so that
// most unequal groups are passed over without being read, and the group's place. The groups and
// their keys lie in blocks that never move, so that the table grows without copying them.
class GroupTable
{
public:
    explicit GroupTable(qsizetype expected = 0) { rehash(std::max<qsizetype>(expected, 8)); }

    // What a look-up of the hash reads first, fetched ahead of it in three steps, each once the
    // one before has arrived: the slot, the slot's group, the group's key.
    const void* slotOf(quint64 hash) const { return &m_slots[size_t(hash) & m_mask]; }
    const void* firstGroupOf(quint64 hash) const
    {
        const Slot slot = m_slots[size_t(hash) & m_mask];
        return slot.place == 0 ? nullptr : &at(slot.place - 1);
    }
    const void* firstKeyOf(quint64 hash) const
    {
        const Slot slot = m_slots[size_t(hash) & m_mask];
        return slot.place == 0 ? nullptr : at(slot.place - 1).key;
    }

    Group& add(QByteArrayView key, quint64 hash)
    {
        if (2 * (m_count + 1) > m_slots.size())
            rehash(qsizetype(2 * (m_count + 1)));
        size_t i = size_t(hash) & m_mask;
        for (;; i = (i + 1) & m_mask) {
            const Slot slot = m_slots[i];
            if (slot.place == 0)
                break;
            Group& group = at(slot.place - 1);
            if (slot.tag == quint32(hash >> 32) && equal(group, key))
                return group;
        }
        if (m_count % blockSize == 0)
            m_blocks.push_back(std::make_unique<Group[]>(blockSize));
        Group& group = at(m_count++);
        group = {keep(key), quint32(key.size()), -1, 0.0};
        m_slots[i] = {quint32(hash >> 32), quint32(m_count)};
        return group;
    }

    const Group* find(QByteArrayView key, quint64 hash) const
    {
        for (size_t i = size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
            const Slot slot = m_slots[i];
            if (slot.place == 0)
                return nullptr;
            const Group& group = at(slot.place - 1);
            if (slot.tag == quint32(hash >> 32) && equal(group, key))
                return &group;
        }
    }

    // Once a value of the group fails, the group keeps that error and adds nothing more.
    void fail(Group& group, std::exception_ptr error)
    {
        group.error = qint32(m_errors.size());
        m_errors.push_back(std::move(error));
    }

    double total(const Group& group) const
    {
        if (group.error >= 0)
            std::rethrow_exception(m_errors[size_t(group.error)]);
        return group.total;
    }

private:
    static constexpr size_t blockSize = 1 << 14;
    static constexpr size_t keyBlockSize = 1 << 20;

    struct Slot
    {
        quint32 tag = 0;
        quint32 place = 0; // 1 + the group's index; 0 for an empty slot
    };

    Group& at(size_t index) const { return m_blocks[index / blockSize][index % blockSize]; }

    static bool equal(const Group& group, QByteArrayView key)
    {
        return group.length == quint32(key.size()) &&
               std::memcmp(group.key, key.data(), size_t(key.size())) == 0;
    }

    const char* keep(QByteArrayView key)
    {
        const size_t length = size_t(key.size());
        if (m_keyBlocks.empty() || m_keyUsed + length > m_keyBlockLength) {
            m_keyBlockLength = std::max(keyBlockSize, length);
            m_keyBlocks.push_back(std::make_unique<char[]>(m_keyBlockLength));
            m_keyUsed = 0;
        }
        char* kept = m_keyBlocks.back().get() + m_keyUsed;
        if (length > 0)
            std::memcpy(kept, key.data(), length);
        m_keyUsed += length;
        return kept;
    }

    void rehash(qsizetype groups)
    {
        size_t size = 16;
        while (size < size_t(2 * groups))
            size *= 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        for (size_t g = 0; g < m_count; ++g) {
            const Group& group = at(g);
            const quint64 hash = hashOfKey(QByteArrayView(group.key, group.length));
            size_t i = size_t(hash) & m_mask;
            while (m_slots[i].place != 0)
                i = (i + 1) & m_mask;
            m_slots[i] = {quint32(hash >> 32), quint32(g + 1)};
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    std::vector<std::unique_ptr<Group[]>> m_blocks;
    size_t m_count = 0;
    std::vector<std::unique_ptr<char[]>> m_keyBlocks;
    size_t m_keyUsed = 0, m_keyBlockLength = 0;
    std::vector<std::exception_ptr> m_errors;
};

} // namespace store::grouptable
