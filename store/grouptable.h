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

// A key as it is looked up: the bytes of its first text (in the summed table's code page), and
// the rest of it (its numbers' bit patterns, its other texts behind their lengths).
struct Key
{
    QByteArrayView text;
    QByteArrayView rest;
};

inline quint64 hashOfText(QByteArrayView text)
{
    return quint64(qHashBits(text.data(), size_t(text.size()), 0));
}

// The rest of a key of up to 8 bytes as one number, the bytes it lacks zero.
inline quint64 restBits(QByteArrayView rest)
{
    quint64 bits = 0;
    if (rest.size() >= qsizetype(sizeof bits))
        std::memcpy(&bits, rest.data(), sizeof bits); // the usual one number, read at once
    else if (!rest.isEmpty())
        std::memcpy(&bits, rest.data(), size_t(rest.size()));
    return bits;
}

// Mixed so that both the low bits (the slot) and the high ones (the part and the tag) vary with
// every byte.
inline quint64 hashOfKey(quint64 textHash, QByteArrayView rest)
{
    const quint64 r = rest.size() <= qsizetype(sizeof(quint64)) ? restBits(rest) : hashOfText(rest);
    quint64 h = textHash ^ (r * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// Which of parts the group of a hash is filed in.
inline int partOf(quint64 hash, int parts)
{
    return int(((hash >> 32) * quint64(parts)) >> 32);
}

// One group: its key and its running sum. Its first text points into the summed records, which
// outlive the groups; the rest of its key is held in the group where it is a fixed 8 bytes or
// less for the whole table (the numbers of a key with one text), else in the table's own key
// store behind its length. Kept small: a million records make about as many groups.
struct Group
{
    const char* text;
    quint32 textLength;
    qint32 error; // the place of the group's error in the table's errors, -1 for none
    quint64 rest; // the rest's bytes, or where they are kept
    double total;
};

// Groups in one open-addressed table: a slot holds the upper half of the group's hash, so that
// most unequal groups are passed over without being read, and the group's place. The groups and
// their keys lie in blocks that never move, so that the table grows without copying them.
class GroupTable
{
public:
    // restInline: every key's rest has this table's one length of at most 8 bytes.
    explicit GroupTable(qsizetype expected = 0, bool restInline = true) : m_restInline(restInline)
    {
        rehash(std::max<qsizetype>(expected, 8));
    }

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
        return slot.place == 0 ? nullptr : at(slot.place - 1).text;
    }

    Group& add(Key key, quint64 hash)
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
        group = {key.text.data(), quint32(key.text.size()), -1,
                 m_restInline ? restBits(key.rest) : quint64(quintptr(keep(key.rest))), 0.0};
        m_slots[i] = {quint32(hash >> 32), quint32(m_count)};
        return group;
    }

    const Group* find(Key key, quint64 hash) const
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

    // A kept rest: its length, then its bytes.
    static QByteArrayView keptRest(const Group& group)
    {
        const char* kept = reinterpret_cast<const char*>(quintptr(group.rest));
        quint32 length = 0;
        std::memcpy(&length, kept, sizeof length);
        return QByteArrayView(kept + sizeof length, length);
    }

    QByteArrayView restOf(const Group& group) const
    {
        return m_restInline ? QByteArrayView() : keptRest(group);
    }

    bool equal(const Group& group, Key key) const
    {
        if (m_restInline ? group.rest != restBits(key.rest) : keptRest(group) != key.rest)
            return false;
        return group.textLength == quint32(key.text.size()) &&
               (key.text.isEmpty() ||
                std::memcmp(group.text, key.text.data(), size_t(key.text.size())) == 0);
    }

    const char* keep(QByteArrayView rest)
    {
        const auto restLength = quint32(rest.size());
        const size_t length = sizeof restLength + size_t(rest.size());
        if (m_keyBlocks.empty() || m_keyUsed + length > m_keyBlockLength) {
            m_keyBlockLength = std::max(keyBlockSize, length);
            m_keyBlocks.push_back(std::make_unique<char[]>(m_keyBlockLength));
            m_keyUsed = 0;
        }
        char* kept = m_keyBlocks.back().get() + m_keyUsed;
        std::memcpy(kept, &restLength, sizeof restLength);
        if (!rest.isEmpty())
            std::memcpy(kept + sizeof restLength, rest.data(), size_t(rest.size()));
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
            const quint64 hash =
                hashOfKey(hashOfText(QByteArrayView(group.text, group.textLength)),
                          m_restInline ? QByteArrayView(reinterpret_cast<const char*>(&group.rest),
                                                        qsizetype(sizeof group.rest))
                                       : restOf(group));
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
    bool m_restInline;
};

} // namespace store::grouptable
