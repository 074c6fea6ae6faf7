#pragma once

// The receipts grouped by the bytes of their product name and their waybill number, in a table
// of their own kept for the accepted sums' look-ups. Used by the accepted sums alone; inline
// because each receipt and each grid row passes through it.

#include "store/conversions.h"
#include "store/errors.h"
#include "store/value.h"

#include <QByteArrayView>
#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace receipts::grouptable {

inline quint64 hashOfName(QByteArrayView name)
{
    return quint64(qHashBits(name.data(), size_t(name.size()), 0));
}

inline quint64 hashOfGroup(quint64 nameHash, quint64 waybill)
{
    quint64 h = nameHash ^ (waybill * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// The receipts of one product name (bytes of the receipt table's code page, pointing into the
// kept receipt records) on one waybill number, or of the product alone, with their running sum
// as AcceptedSum keeps it. Kept small: a million receipts make about as many groups.
struct Group
{
    const char* name;
    quint32 length;
    qint32 error; // the place of the quantity's error in the table's errors, -1 for none
    quint64 waybill;
    qint64 total;
};

// Groups in one open-addressed table: a slot holds the upper half of the group's hash, so that
// most unequal groups are passed over without being read, and the group's place. The groups
// lie in blocks that never move, so that the table grows without copying them.
class GroupTable
{
public:
    explicit GroupTable(qsizetype expected = 0) { rehash(std::max<qsizetype>(expected, 8)); }

    // What a look-up of the hash reads first, fetched ahead of it in three steps, each once the
    // one before has arrived: the slot, the slot's group, the group's name.
    const void* slotOf(quint64 hash) const { return &m_slots[size_t(hash) & m_mask]; }
    const void* firstGroupOf(quint64 hash) const
    {
        const Slot slot = m_slots[size_t(hash) & m_mask];
        return slot.place == 0 ? nullptr : &at(slot.place - 1);
    }
    const void* firstNameOf(quint64 hash) const
    {
        const Slot slot = m_slots[size_t(hash) & m_mask];
        return slot.place == 0 ? nullptr : at(slot.place - 1).name;
    }

    Group& add(QByteArrayView name, quint64 waybill, quint64 hash)
    {
        if (2 * (m_count + 1) > m_slots.size()) {
            rehash(qsizetype(2 * (m_count + 1)));
        }
        size_t i = size_t(hash) & m_mask;
        for (;; i = (i + 1) & m_mask) {
            const Slot slot = m_slots[i];
            if (slot.place == 0)
                break;
            Group& group = at(slot.place - 1);
            if (slot.tag == quint32(hash >> 32) && equal(group, name, waybill))
                return group;
        }
        if (m_count % blockSize == 0)
            m_blocks.push_back(std::make_unique<Group[]>(blockSize));
        Group& group = at(m_count++);
        group = {name.data(), quint32(name.size()), -1, waybill, 0};
        m_slots[i] = {quint32(hash >> 32), quint32(m_count)};
        return group;
    }

    const Group* find(QByteArrayView name, quint64 waybill, quint64 hash) const
    {
        for (size_t i = size_t(hash) & m_mask;; i = (i + 1) & m_mask) {
            const Slot slot = m_slots[i];
            if (slot.place == 0)
                return nullptr;
            const Group& group = at(slot.place - 1);
            if (slot.tag == quint32(hash >> 32) && equal(group, name, waybill))
                return &group;
        }
    }

    // Adds a receipt's quantity as AcceptedSum::add does: once a quantity of the group does not
    // convert, the group keeps that error and adds nothing more.
    void add(Group& group, const store::Value& quantity, const store::TextFormat& format)
    {
        if (group.error >= 0)
            return;
        try {
            const double sum = static_cast<double>(group.total) + store::toNumber(quantity, format);
            group.total = store::toWholeNumber(store::Value::number(sum), format);
        } catch (const store::Error&) {
            group.error = qint32(m_errors.size());
            m_errors.push_back(std::current_exception());
        }
    }

    qint64 total(const Group& group) const
    {
        if (group.error >= 0)
            std::rethrow_exception(m_errors[size_t(group.error)]);
        return group.total;
    }

private:
    static constexpr size_t blockSize = 1 << 14;

    struct Slot
    {
        quint32 tag = 0;
        quint32 place = 0; // 1 + the group's index; 0 for an empty slot
    };

    Group& at(size_t index) const { return m_blocks[index / blockSize][index % blockSize]; }

    static bool equal(const Group& group, QByteArrayView name, quint64 waybill)
    {
        return group.waybill == waybill && group.length == quint32(name.size()) &&
               std::memcmp(group.name, name.data(), size_t(name.size())) == 0;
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
                hashOfGroup(hashOfName(QByteArrayView(group.name, group.length)), group.waybill);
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
    std::vector<std::exception_ptr> m_errors;
};

} // namespace receipts::grouptable
