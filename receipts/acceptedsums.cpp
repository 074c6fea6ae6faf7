#include "receipts/acceptedsums.h"

#include "platform/parts.h"
#include "platform/session.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"
#include "store/text.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace receipts {

using store::Value;

namespace {

const QString receiptScanStatement = QStringLiteral("Select * from ") + store::tables::receiptRef;

// A value as a hash key that is equal exactly when the engine calls two values of the same kind
// equal: texts without trailing blanks, numbers and dates by value. The kind keeps kinds apart;
// where a text meets a number the callers below bring both to the number's key.
struct ValueKey
{
    Value::Kind kind = Value::Kind::Null;
    quint64 bits = 0;     // a number's bit pattern (no negative zero, one pattern for NaN), a day
    QString text;         // as the value holds it, shared and not copied; trailing blanks included
    qsizetype length = 0; // of the text without its trailing blanks

    QStringView view() const { return QStringView(text).first(length); }
    friend bool operator==(const ValueKey& a, const ValueKey& b)
    {
        return a.kind == b.kind && a.bits == b.bits && a.view() == b.view();
    }
};

size_t qHash(const ValueKey& key, size_t seed = 0)
{
    return qHashMulti(seed, int(key.kind), key.bits, key.view());
}

ValueKey numberKey(double number)
{
    if (number == 0.0)
        number = 0.0;
    if (std::isnan(number))
        number = std::numeric_limits<double>::quiet_NaN();
    return {Value::Kind::Number, std::bit_cast<quint64>(number), {}, 0};
}

ValueKey sameKindKey(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return {};
    case Value::Kind::Text:
        return {Value::Kind::Text, 0, value.textValue(),
                store::withoutTrailingBlanks(value.textValue()).size()};
    case Value::Kind::Number:
        return numberKey(value.numberValue());
    case Value::Kind::Date:
        return {Value::Kind::Date, quint64(value.dateValue().toJulianDay()), {}, 0};
    case Value::Kind::Logical:
        return {Value::Kind::Logical, value.logicalValue() ? 1u : 0u, {}, 0};
    }
    return {};
}

// The number a text reads as, the way the engine reads it when it compares the text with a
// number; none when it does not read as one (then the two are simply unequal).
std::optional<double> readsAsNumber(const QString& text, const store::TextFormat& format)
{
    return store::tryToNumber(Value::text(text), format);
}

// The running accepted sum of one group of receipts, rounded to a whole number after each
// addition. A quantity that does not convert is kept and raised only when a grid row asks for
// this sum, which is when the record-by-record reading would have met it.
class AcceptedSum
{
public:
    void add(const Value& quantity, const store::TextFormat& format)
    {
        if (m_error)
            return;
        try {
            const double sum = static_cast<double>(m_total) + store::toNumber(quantity, format);
            m_total = store::toWholeNumber(Value::number(sum), format);
        } catch (const store::Error&) {
            m_error = std::current_exception();
        }
    }
    qint64 total() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return m_total;
    }

private:
    qint64 m_total = 0;
    std::exception_ptr m_error;
};

// The accepted sums of every product and of every product on every waybill number over values
// of any kind: the reading for tables whose fields are not of the kinds the byte-keyed groups
// below read. Each product name is looked up once per record and numbered; the groups are
// kept by that number.
//
// The receipt table keeps the waybill number as text and the waybill table as a number; the
// engine compares a text with a number as numbers. A text receipt number that reads as a
// number is therefore also filed under that number. A field holds one kind of value, so for a
// given pair of tables only one of the two groups that a look-up adds up has receipts in it.
class ProductSums
{
public:
    void add(const Value& name, const Value& waybill, const Value& quantity,
             const store::TextFormat& format)
    {
        ValueKey nameKey = sameKindKey(name);
        auto it = m_products.constFind(nameKey);
        if (it == m_products.constEnd()) {
            it = m_products.insert(std::move(nameKey), int(m_byName.size()));
            m_byName.emplace_back();
        }
        const int product = *it;
        m_byName[size_t(product)].add(quantity, format);
        m_byWaybill[{product, sameKindKey(waybill)}].add(quantity, format);
        if (waybill.kind() == Value::Kind::Text) {
            if (const auto number = readsAsNumber(waybill.textValue(), format))
                m_textAsNumber[{product, numberKey(*number)}].add(quantity, format);
        }
    }

    // The receipts of the product, whatever their waybill number.
    qint64 ofProduct(const Value& name) const
    {
        const int product = productOf(name);
        return product < 0 ? 0 : m_byName[size_t(product)].total();
    }

    // The receipts of the product on the waybill number.
    qint64 ofProductAndWaybill(const Value& name, const Value& waybill,
                               const store::TextFormat& format) const
    {
        const int product = productOf(name);
        if (product < 0)
            return 0;
        GroupKey key{product, sameKindKey(waybill)};
        qint64 total = totalOf(m_byWaybill, key);
        if (waybill.kind() == Value::Kind::Number) {
            total += totalOf(m_textAsNumber, key);
        } else if (waybill.kind() == Value::Kind::Text) {
            if (const auto number = readsAsNumber(waybill.textValue(), format)) {
                key.second = numberKey(*number);
                total += totalOf(m_byWaybill, key);
            }
        }
        return total;
    }

private:
    using GroupKey = std::pair<int, ValueKey>; // product, waybill number key

    int productOf(const Value& name) const { return m_products.value(sameKindKey(name), -1); }
    static qint64 totalOf(const QHash<GroupKey, AcceptedSum>& sums, const GroupKey& key)
    {
        const auto it = sums.constFind(key);
        return it == sums.constEnd() ? 0 : it->total();
    }

    QHash<ValueKey, int> m_products; // product name key -> its number
    std::vector<AcceptedSum> m_byName;
    QHash<GroupKey, AcceptedSum> m_byWaybill;    // waybill numbers of the same kind
    QHash<GroupKey, AcceptedSum> m_textAsNumber; // text waybill numbers read as numbers
};

// A text field's bytes as the engine compares its value: the zero bytes some writers pad with
// are dropped when the field is read, then the trailing blanks, which no text comparison counts.
QByteArrayView comparedText(QByteArrayView record, const store::FieldInfo& field)
{
    const char* p = record.data() + 1 + field.offset;
    qsizetype n = field.width;
    while (n > 0 && p[n - 1] == '\0')
        --n;
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return QByteArrayView(p, n);
}

// The number the text of a receipt's waybill number reads as, as store::tryToNumber reads the
// field's value: a whole number of up to 15 ASCII digits with blanks around it is read here from
// the bytes, any other text goes through the engine's conversion. None when it does not read
// as a number.
std::optional<double> textAsNumber(const store::DbfTable& table, QByteArrayView record, int field,
                                   const store::TextFormat& format)
{
    const store::FieldInfo& info = table.fields()[field];
    const char* p = record.data() + 1 + info.offset;
    qsizetype end = info.width;
    while (end > 0 && p[end - 1] == '\0')
        --end;
    const auto blank = [](char c) {
        return c == ' ' || (c >= '\t' && c <= '\r');
    };
    qsizetype begin = 0;
    while (begin < end && blank(p[begin]))
        ++begin;
    while (end > begin && blank(p[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    const bool negative = p[begin] == '-';
    const qsizetype digits = begin + (negative || p[begin] == '+' ? 1 : 0);
    if (end - digits >= 1 && end - digits <= 15) {
        quint64 number = 0;
        qsizetype i = digits;
        for (; i < end && p[i] >= '0' && p[i] <= '9'; ++i)
            number = number * 10 + quint64(p[i] - '0');
        if (i == end)
            return negative ? -double(number) : double(number);
    }
    return store::tryToNumber(table.fieldValue(record, field), format);
}

// A waybill number as a group key: its bit pattern, one for zero and its negative.
quint64 waybillKey(double number)
{
    return numberKey(number).bits;
}

quint64 hashOfName(QByteArrayView name)
{
    return quint64(qHashBits(name.data(), size_t(name.size()), 0));
}

quint64 hashOfGroup(quint64 nameHash, quint64 waybill)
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
    void add(Group& group, const Value& quantity, const store::TextFormat& format)
    {
        if (group.error >= 0)
            return;
        try {
            const double sum = static_cast<double>(group.total) + store::toNumber(quantity, format);
            group.total = store::toWholeNumber(Value::number(sum), format);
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

// Whether the bytes of a code page below 0x80 stand for themselves, as blanks, digits and signs
// are read from the bytes here.
bool asciiBelow0x80(const store::CodePageTables& page)
{
    for (int b = 0; b < 0x80; ++b) {
        if (page.decode[size_t(b)] != char16_t(b))
            return false;
    }
    return true;
}

// Whether no two bytes of a code page stand for the same character, so that two texts of it
// are equal exactly when their bytes are.
bool oneByteEachCharacter(const store::CodePageTables& page)
{
    std::vector<bool> seen(65536);
    for (const char16_t c : page.decode) {
        if (seen[c])
            return false;
        seen[c] = true;
    }
    return true;
}

constexpr int codePages = 2;

} // namespace

// The groups keyed by bytes are read where the receipt table holds names and waybill numbers as
// text (as it does) in a code page whose bytes stand each for one character, asked by lines
// that hold the name as text and the waybill number as a number (as the waybill table does).
// Whatever else is asked, with fields of other kinds, goes to the sums over values, read from
// the kept receipts when first needed.
class AcceptedSums::Groups
{
public:
    Groups(std::shared_ptr<const store::ResultRows> receipts, const store::TextFormat& format)
        : m_receipts(std::move(receipts)), m_format(format)
    {
        if (!m_receipts)
            return;
        const store::DbfTable& table = m_receipts->table();
        m_name = m_receipts->field(QStringLiteral("NCHTO"));
        m_waybill = m_receipts->field(QStringLiteral("NAKL"));
        m_quantity = m_receipts->field(QStringLiteral("NKOL"));
        if (m_name < 0 || m_waybill < 0 || m_quantity < 0)
            return; // no receipts (a table without such fields has none to read)
        const store::CodePage receiptPage = table.codePage();
        const store::CodePageTables& receiptChars = store::codePageTables(receiptPage);
        m_byBytes = table.fields()[m_name].type == 'C' && table.fields()[m_waybill].type == 'C' &&
                    asciiBelow0x80(receiptChars) && oneByteEachCharacter(receiptChars);
        for (int page = 0; page < codePages; ++page) {
            const store::CodePageTables& chars = store::codePageTables(store::CodePage(page));
            m_pageReadable[size_t(page)] = asciiBelow0x80(chars);
            m_sameBytes[size_t(page)] = store::CodePage(page) == receiptPage;
            for (int b = 0; b < 256; ++b) {
                qint16 found = -1;
                for (int r = 0; r < 256 && found < 0; ++r) {
                    if (receiptChars.decode[size_t(r)] == chars.decode[size_t(b)])
                        found = qint16(r);
                }
                m_toReceiptBytes[size_t(page)][size_t(b)] = found;
            }
        }
        if (m_byBytes)
            fileGroups();
    }

    qint64 ofLine(const store::DataSet& lines, int recNo, QByteArrayView record, int nameField,
                  int waybillField) const
    {
        const store::DbfTable& table = lines.resultTable();
        const char waybillType = table.fields()[waybillField].type;
        if (!m_byBytes || (waybillType != 'N' && waybillType != 'F')) {
            return values().ofProductAndWaybill(table.fieldValue(record, nameField),
                                                table.fieldValue(record, waybillField), m_format);
        }
        const size_t page = size_t(table.codePage());
        if (table.fields()[nameField].type == 'C' && m_pageReadable[page] && m_sameBytes[page])
            return ofLineAhead(lines, recNo, record, nameField, waybillField);
        return withName(table, record, nameField, [&](QByteArrayView name, quint64 nameHash) {
            const Value waybill = table.fieldValue(record, waybillField);
            if (waybill.isNull())
                return qint64(0); // no text equals an empty number
            const GroupTable& part = m_byWaybill[size_t(nameHash % m_byWaybill.size())];
            const quint64 key = waybillKey(waybill.numberValue());
            const Group* group = part.find(name, key, hashOfGroup(nameHash, key));
            return group ? part.total(*group) : 0;
        });
    }

    qint64 ofProduct(const store::DbfTable& set, QByteArrayView record, int nameField) const
    {
        if (!m_byBytes)
            return values().ofProduct(set.fieldValue(record, nameField));
        return withName(set, record, nameField, [&](QByteArrayView name, quint64 nameHash) {
            std::call_once(m_productsFiled, [&] { fileProducts(); });
            const Group* group = m_byProduct.find(name, 0, hashOfGroup(nameHash, 0));
            return group ? m_byProduct.total(*group) : 0;
        });
    }

private:
    // Calls sumOf(name, hash of name) with the name of the record in the receipt table's bytes;
    // a name that no receipt's name can equal has nothing accepted. A name field that is not
    // text goes to the sums over values.
    template <typename SumOf>
    qint64 withName(const store::DbfTable& table, QByteArrayView record, int nameField,
                    SumOf sumOf) const
    {
        const store::FieldInfo& field = table.fields()[nameField];
        const size_t page = size_t(table.codePage());
        if (field.type != 'C' || !m_pageReadable[page])
            return values().ofProduct(table.fieldValue(record, nameField));
        const QByteArrayView name = comparedText(record, field);
        if (m_sameBytes[page])
            return sumOf(name, hashOfName(name));
        QByteArray mapped(name.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < name.size(); ++i) {
            const qint16 b = m_toReceiptBytes[page][uchar(name[i])];
            if (b < 0)
                return 0;
            mapped[i] = char(b);
        }
        return sumOf(mapped, hashOfName(mapped));
    }

    // The lines are asked for in order, each look-up waiting for memory three times over (slot,
    // group, name). So the groups of the next lines are looked up together, their memory
    // fetched for all of them at each step, and kept for this thread until asked for.
    struct LinesAhead
    {
        static constexpr int size = 32;
        quint64 groups = 0; // the serial of the sums they were looked up in
        const store::DataSet* lines = nullptr;
        int nameField = -1, waybillField = -1;
        int first = 0, count = 0;
        std::array<const char*, size> records{};
        std::array<const Group*, size> found{};
        std::array<const GroupTable*, size> parts{};
    };

    qint64 ofLineAhead(const store::DataSet& lines, int recNo, QByteArrayView record, int nameField,
                       int waybillField) const
    {
        thread_local LinesAhead ahead;
        const int i = recNo - ahead.first;
        if (ahead.groups != m_serial || ahead.lines != &lines || ahead.nameField != nameField ||
            ahead.waybillField != waybillField || i < 0 || i >= ahead.count ||
            ahead.records[size_t(i)] != record.data()) {
            lookAhead(ahead, lines, recNo, nameField, waybillField);
            return ahead.found[0] ? ahead.parts[0]->total(*ahead.found[0]) : 0;
        }
        return ahead.found[size_t(i)] ? ahead.parts[size_t(i)]->total(*ahead.found[size_t(i)]) : 0;
    }

    void lookAhead(LinesAhead& ahead, const store::DataSet& lines, int recNo, int nameField,
                   int waybillField) const
    {
        const store::DbfTable& table = lines.resultTable();
        const store::FieldInfo& nameInfo = table.fields()[nameField];
        ahead = LinesAhead{};
        ahead.groups = m_serial;
        ahead.lines = &lines;
        ahead.nameField = nameField;
        ahead.waybillField = waybillField;
        ahead.first = recNo;
        ahead.count = std::min(LinesAhead::size, lines.RecordCount() - recNo + 1);
        std::array<QByteArrayView, LinesAhead::size> names;
        std::array<quint64, LinesAhead::size> keys{}, hashes{};
        std::array<bool, LinesAhead::size> numbered{};
        for (int k = 0; k < ahead.count; ++k) {
            const QByteArrayView record = lines.recordAt(recNo + k);
            ahead.records[size_t(k)] = record.data();
            const Value waybill = table.fieldValue(record, waybillField);
            if (waybill.isNull())
                continue; // no text equals an empty number
            names[size_t(k)] = comparedText(record, nameInfo);
            const quint64 nameHash = hashOfName(names[size_t(k)]);
            keys[size_t(k)] = waybillKey(waybill.numberValue());
            hashes[size_t(k)] = hashOfGroup(nameHash, keys[size_t(k)]);
            ahead.parts[size_t(k)] = &m_byWaybill[size_t(nameHash % m_byWaybill.size())];
            numbered[size_t(k)] = true;
            __builtin_prefetch(ahead.parts[size_t(k)]->slotOf(hashes[size_t(k)]));
        }
        for (int k = 0; k < ahead.count; ++k) {
            if (numbered[size_t(k)])
                __builtin_prefetch(ahead.parts[size_t(k)]->firstGroupOf(hashes[size_t(k)]));
        }
        for (int k = 0; k < ahead.count; ++k) {
            if (numbered[size_t(k)])
                __builtin_prefetch(ahead.parts[size_t(k)]->firstNameOf(hashes[size_t(k)]));
        }
        for (int k = 0; k < ahead.count; ++k) {
            if (numbered[size_t(k)])
                ahead.found[size_t(k)] = ahead.parts[size_t(k)]->find(
                    names[size_t(k)], keys[size_t(k)], hashes[size_t(k)]);
        }
    }

    // The receipts of every name and waybill number that reads as a number, in parts by the
    // hash of the name side by side, each part in record order.
    void fileGroups()
    {
        const int count = m_receipts->count();
        const int parts = platform::partsFor(count);
        m_byWaybill.resize(size_t(parts));
        const store::DbfTable& table = m_receipts->table();
        const store::FieldInfo& nameField = table.fields()[m_name];
        if (const std::exception_ptr error = platform::runParts(parts, [&](int part) {
                GroupTable groups(count / parts);
                // Receipts go in in batches whose slots are fetched first, so that the table's
                // memory is waited for once per batch rather than once per receipt.
                struct Receipt
                {
                    QByteArrayView record, name;
                    quint64 waybill, hash;
                };
                std::array<Receipt, 16> batch;
                size_t waiting = 0;
                const auto file = [&] {
                    for (size_t k = 0; k < waiting; ++k) {
                        const Receipt& r = batch[k];
                        groups.add(groups.add(r.name, r.waybill, r.hash),
                                   table.fieldValue(r.record, m_quantity), m_format);
                    }
                    waiting = 0;
                };
                for (int row = 0; row < count; ++row) {
                    const QByteArrayView record = m_receipts->record(row);
                    const QByteArrayView name = comparedText(record, nameField);
                    const quint64 nameHash = hashOfName(name);
                    if (parts > 1 && int(nameHash % quint64(parts)) != part)
                        continue;
                    const std::optional<double> waybill =
                        textAsNumber(table, record, m_waybill, m_format);
                    if (!waybill)
                        continue; // equal only to lines whose number is text
                    const quint64 key = waybillKey(*waybill);
                    const quint64 hash = hashOfGroup(nameHash, key);
                    __builtin_prefetch(groups.slotOf(hash));
                    batch[waiting++] = {record, name, key, hash};
                    if (waiting == batch.size())
                        file();
                }
                file();
                m_byWaybill[size_t(part)] = std::move(groups);
            }))
            std::rethrow_exception(error);
    }

    void fileProducts() const
    {
        const store::DbfTable& table = m_receipts->table();
        const store::FieldInfo& nameField = table.fields()[m_name];
        for (int row = 0; row < m_receipts->count(); ++row) {
            const QByteArrayView record = m_receipts->record(row);
            const QByteArrayView name = comparedText(record, nameField);
            m_byProduct.add(m_byProduct.add(name, 0, hashOfGroup(hashOfName(name), 0)),
                            table.fieldValue(record, m_quantity), m_format);
        }
    }

    const ProductSums& values() const
    {
        std::call_once(m_valuesFiled, [&] {
            if (m_name < 0 || m_waybill < 0 || m_quantity < 0)
                return;
            const store::DbfTable& table = m_receipts->table();
            for (int row = 0; row < m_receipts->count(); ++row) {
                const QByteArrayView record = m_receipts->record(row);
                m_values.add(table.fieldValue(record, m_name), table.fieldValue(record, m_waybill),
                             table.fieldValue(record, m_quantity), m_format);
            }
        });
        return m_values;
    }

    static inline std::atomic<quint64> s_serials = 0;
    const quint64 m_serial = ++s_serials;                // never 0, never the same for two sums
    std::shared_ptr<const store::ResultRows> m_receipts; // none without a receipt table
    store::TextFormat m_format;
    int m_name = -1, m_waybill = -1, m_quantity = -1;
    bool m_byBytes = false;
    std::array<bool, codePages> m_pageReadable{};
    std::array<bool, codePages> m_sameBytes{};
    std::array<std::array<qint16, 256>, codePages> m_toReceiptBytes{};
    std::vector<GroupTable> m_byWaybill; // in parts by the hash of the name

    mutable std::once_flag m_productsFiled;
    mutable GroupTable m_byProduct;
    mutable std::once_flag m_valuesFiled;
    mutable ProductSums m_values;
};

AcceptedSums::AcceptedSums() = default;
AcceptedSums::AcceptedSums(AcceptedSums&&) noexcept = default;
AcceptedSums& AcceptedSums::operator=(AcceptedSums&&) noexcept = default;
AcceptedSums::~AcceptedSums() = default;

AcceptedSums AcceptedSums::scan(store::TQuery& query2, const platform::Session& session)
{
    query2.Close();
    query2.SQL.Clear();
    query2.SQL.Add(receiptScanStatement);
    AcceptedSums sums;
    if (!receiptTableExists(session.programFolder))
        return sums;
    query2.Open();
    if (query2.RecordCount() > 0) {
        // A receipt table without the fields stops here, as its first record's reading would.
        for (const char* field : {"NCHTO", "NAKL", "NKOL"})
            query2.resultField(QString::fromLatin1(field));
    }
    sums.m_groups = std::make_unique<Groups>(query2.resultRows(), session.locale.textFormat());
    query2.First();
    return sums;
}

qint64 AcceptedSums::ofLine(const store::DataSet& lines, int recNo) const
{
    const int nameField = lines.resultField(QStringLiteral("NCHTO"));
    const int waybillField = lines.resultField(QStringLiteral("NAKL"));
    const QByteArrayView record = lines.recordAt(recNo);
    if (!m_groups)
        return 0;
    return m_groups->ofLine(lines, recNo, record, nameField, waybillField);
}

qint64 AcceptedSums::ofProduct(const store::DataSet& set, int recNo) const
{
    const int nameField = set.resultField(QStringLiteral("NCHTO"));
    const QByteArrayView record = set.recordAt(recNo);
    if (!m_groups)
        return 0;
    return m_groups->ofProduct(set.resultTable(), record, nameField);
}

} // namespace receipts
