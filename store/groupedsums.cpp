#include "store/groupedsums.h"

#include "store/codepage.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/grouptable.h"
#include "store/parts.h"
#include "store/text.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace store {

namespace {

using grouptable::Group;
using grouptable::GroupTable;
using grouptable::hashOfKey;
using grouptable::hashOfText;
using grouptable::Key;
using grouptable::partOf;

// More key fields than any grouping of the program's tables needs; fixed so that a look-up
// allocates nothing.
constexpr int maxKeyFields = 8;
constexpr int codePages = 2;

// Adds value to total by step; the error when the value does not convert or the step raises,
// the total then left as it was.
std::exception_ptr added(double& total, const Value& value, const SumStep& step,
                         const TextFormat& format)
{
    try {
        total = step(total, toNumber(value, format));
        return {};
    } catch (const Error&) {
        return std::current_exception();
    }
}

// The kind of value a readable field of this type holds (or Null).
Value::Kind kindOf(char type)
{
    switch (type) {
    case 'C':
        return Value::Kind::Text;
    case 'D':
        return Value::Kind::Date;
    case 'L':
        return Value::Kind::Logical;
    default:
        return Value::Kind::Number;
    }
}

// Whether the bytes of a code page below 0x80 stand for themselves, as blanks, digits and signs
// are read from the bytes here.
bool asciiBelow0x80(const CodePageTables& page)
{
    for (int b = 0; b < 0x80; ++b) {
        if (page.decode[size_t(b)] != char16_t(b))
            return false;
    }
    return true;
}

// Whether no two bytes of a code page stand for the same character, so that two texts of it
// are equal exactly when their bytes are.
bool oneByteEachCharacter(const CodePageTables& page)
{
    std::vector<bool> seen(65536);
    for (const char16_t c : page.decode) {
        if (seen[c])
            return false;
        seen[c] = true;
    }
    return true;
}

// How a key field's value becomes part of a key of bytes: a text field's bytes (in the summed
// table's code page) where it meets a text field, its number where it meets a number field, or
// a number field's number.
enum class Read : char
{
    Bytes = 'b',
    TextAsNumber = 't',
    Number = 'n'
};

// A number as key bytes: one pattern for 0 and -0; none for NaN, which the engine calls
// unequal to everything. An empty number (Null equals only Null) has a NaN pattern of its own.
constexpr quint64 emptyNumberBits = 0x7FF4000000000001ull;
std::optional<quint64> numberBits(double number)
{
    if (std::isnan(number))
        return std::nullopt;
    if (number == 0.0)
        number = 0.0;
    return std::bit_cast<quint64>(number);
}

// The number the text of a C field reads as, as store::tryToNumber reads the field's value: a
// whole number of up to 15 ASCII digits with blanks around it is read here from the bytes, any
// other text goes through the engine's conversion. None when it does not read as a number.
std::optional<double> textAsNumber(const DbfTable& table, QByteArrayView record, int field,
                                   const TextFormat& format)
{
    const QByteArrayView read = readFieldBytes(record, table.fields()[field]);
    const char* p = read.data();
    qsizetype end = read.size();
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
    return tryToNumber(table.fieldValue(record, field), format);
}

// Reads the key of a record of one table as bytes: the compared bytes of its first text field,
// and for each other key field a text's compared bytes behind their length, or a number's bit
// pattern. Texts of another code page are brought to the summed table's bytes; a text with a
// character the summed table's code page lacks meets none.
struct KeyReader
{
    const DbfTable* table = nullptr;
    const std::array<qint16, 256>* toSummedBytes = nullptr; // none: the summed table's own bytes
    const TextFormat* format = nullptr;
    int count = 0;
    std::array<int, maxKeyFields> fields{};
    std::array<Read, maxKeyFields> reads{};
    int firstText = -1; // the key field read as the first text, -1 for none
    int maxTextLength = 0, maxRestLength = 0;

    void setFields(const std::array<int, maxKeyFields>& keyFields, int keyCount,
                   const std::array<Read, maxKeyFields>& keyReads)
    {
        count = keyCount;
        fields = keyFields;
        reads = keyReads;
        for (int k = 0; k < count; ++k) {
            const int width = table->fields()[fields[size_t(k)]].width;
            if (reads[size_t(k)] == Read::Bytes && firstText < 0) {
                firstText = k;
                maxTextLength = width;
            } else {
                maxRestLength += reads[size_t(k)] == Read::Bytes ? int(sizeof(quint16)) + width
                                                                 : int(sizeof(quint64));
            }
        }
    }

    // Whether every key's rest is a fixed 8 bytes or less (numbers beside at most one text).
    bool restInline() const
    {
        for (int k = 0; k < count; ++k) {
            if (reads[size_t(k)] == Read::Bytes && k != firstText)
                return false;
        }
        return maxRestLength <= int(sizeof(quint64));
    }

    // The key of record: its first text (in textOut, maxTextLength bytes, where it is brought
    // to the summed table's bytes; else in the record), its rest in restOut (maxRestLength
    // bytes). With textKnown, key.text holds the first text already. False when it meets no
    // group.
    bool read(QByteArrayView record, char* textOut, char* restOut, Key& key,
              bool textKnown = false) const
    {
        int length = 0;
        if (!textKnown)
            key.text = {};
        for (int k = 0; k < count; ++k) {
            if (textKnown && k == firstText)
                continue;
            const int field = fields[size_t(k)];
            std::optional<quint64> bits;
            switch (reads[size_t(k)]) {
            case Read::Bytes: {
                const QByteArrayView bytes = comparedFieldBytes(record, table->fields()[field]);
                char* out = textOut;
                if (k != firstText) {
                    const auto size = quint16(bytes.size());
                    std::memcpy(restOut + length, &size, sizeof size);
                    length += int(sizeof size);
                    out = restOut + length;
                    length += int(bytes.size());
                    if (!toSummedBytes)
                        std::memcpy(out, bytes.data(), size_t(bytes.size()));
                } else if (!toSummedBytes) {
                    key.text = bytes;
                    continue;
                } else {
                    key.text = QByteArrayView(textOut, bytes.size());
                }
                if (toSummedBytes) {
                    for (qsizetype i = 0; i < bytes.size(); ++i) {
                        const qint16 b = (*toSummedBytes)[uchar(bytes[i])];
                        if (b < 0)
                            return false;
                        out[i] = char(b);
                    }
                }
                continue;
            }
            case Read::TextAsNumber:
                if (const std::optional<double> number =
                        textAsNumber(*table, record, field, *format))
                    bits = numberBits(*number);
                break;
            case Read::Number: {
                const Value value = table->fieldValue(record, field);
                bits = value.isNull() ? emptyNumberBits : numberBits(value.numberValue());
                break;
            }
            }
            if (!bits)
                return false;
            std::memcpy(restOut + length, &*bits, sizeof *bits);
            length += int(sizeof *bits);
        }
        key.rest = QByteArrayView(restOut, length);
        return true;
    }

    // The hash of a key, and that of the part its group is filed in: its first text's, else
    // the key's own.
    struct Hashes
    {
        quint64 key, part;
    };
    Hashes hashesOf(const Key& key) const { return hashesOf(key, hashOfText(key.text)); }
    Hashes hashesOf(const Key& key, quint64 text) const
    {
        const quint64 whole = hashOfKey(text, key.rest);
        return {whole, firstText < 0 ? whole : text};
    }
};

// The groups of one grouping keyed by bytes, in parts by the hash of the key's first text.
struct ByteGroups
{
    std::vector<GroupTable> parts;
};

// How a key field's value is brought to the kind it is compared in: its own kind, or a text
// read as the other field's number or date, or a logical as the text it reads as.
enum class Meet : char
{
    SameKind = 's',
    AsNumber = 'n',
    AsDate = 'd',
    AsText = 'x'
};

// A value as a hash key that is equal exactly when the engine calls two values brought to one
// kind equal.
struct ValueKey
{
    Value::Kind kind = Value::Kind::Null;
    quint64 bits = 0; // a number's bit pattern (no negative zero), a day, a logical
    QString text;     // without its trailing blanks

    friend bool operator==(const ValueKey& a, const ValueKey& b) = default;
};

using ValuesKey = std::array<ValueKey, maxKeyFields>;

struct ValuesKeyHash
{
    size_t operator()(const ValuesKey& key) const
    {
        size_t seed = 0;
        for (const ValueKey& part : key)
            seed = qHashMulti(seed, int(part.kind), part.bits, part.text);
        return seed;
    }
};

ValueKey textKey(const QString& text)
{
    return {Value::Kind::Text, 0, withoutTrailingBlanks(text).toString()};
}

std::optional<ValueKey> numberKey(double number)
{
    const std::optional<quint64> bits = numberBits(number);
    if (!bits)
        return std::nullopt;
    return ValueKey{Value::Kind::Number, *bits, {}};
}

ValueKey dateKey(QDate date)
{
    return {Value::Kind::Date, quint64(date.toJulianDay()), {}};
}

// None when the value meets nothing (a text that does not read as the other kind, NaN).
std::optional<ValueKey> keyOf(const Value& value, Meet meet, const TextFormat& format)
{
    using K = Value::Kind;
    switch (value.kind()) {
    case K::Null:
        return ValueKey{};
    case K::Text:
        if (meet == Meet::AsNumber) {
            const std::optional<double> number = tryToNumber(value, format);
            return number ? numberKey(*number) : std::nullopt;
        }
        if (meet == Meet::AsDate) {
            const std::optional<QDate> date = tryToDate(value, format);
            return date ? std::optional(dateKey(*date)) : std::nullopt;
        }
        return textKey(value.textValue());
    case K::Number:
        return numberKey(value.numberValue());
    case K::Date:
        return dateKey(value.dateValue());
    case K::Logical:
        if (meet == Meet::AsText)
            return textKey(toText(value, format));
        return ValueKey{K::Logical, value.logicalValue() ? 1u : 0u, {}};
    }
    return std::nullopt;
}

struct ValueSum
{
    double total = 0;
    std::exception_ptr error;
};

struct ValueGroups
{
    std::unordered_map<ValuesKey, ValueSum, ValuesKeyHash> groups;
};

// One grouping filed for askers of one kind: keyed by bytes or by values.
struct Filed
{
    std::string shape;
    std::unique_ptr<ByteGroups> bytes;
    std::unique_ptr<ValueGroups> values;
    std::array<Read, maxKeyFields> summedReads{}, askerReads{};
    std::array<Meet, maxKeyFields> meets{};
};

struct Grouping
{
    static inline std::atomic<quint64> s_serials = 0;
    const quint64 serial = ++s_serials;     // never 0, never the same for two groupings
    std::array<int, maxKeyFields> fields{}; // in the summed table
    int count = 0;
    std::array<std::atomic<const Filed*>, 8> published{};
    std::vector<std::unique_ptr<Filed>> filed; // under the grouped sums' filing lock
};

// The rows of an asking set looked up ahead of being asked for: the rows are asked for in
// order, each look-up waiting for memory three times over (slot, group, key). So the groups of
// the next rows are looked up together, their memory fetched for all of them at each step, and
// kept for this thread until asked for. A thread keeps the rows of a few groupings at once, so
// that a load asking two groupings for each row (what was accepted, what was handed over) does
// not throw one's rows away for the other's.
struct Ahead
{
    static constexpr int size = 32;
    quint64 grouping = 0; // the serial of the grouping they were looked up in
    const DataSet* asker = nullptr;
    const DbfTable* table = nullptr;
    std::array<int, maxKeyFields> fields{};
    std::array<QString, maxKeyFields> fieldNames; // as the fields were asked by
    int first = 0, count = 0;
    std::array<const char*, size> records{};
    std::array<const Group*, size> found{};
    std::array<const GroupTable*, size> parts{};
};

bool sameNames(const std::array<QString, maxKeyFields>& kept, std::span<const QString> asked)
{
    for (size_t k = 0; k < asked.size(); ++k) {
        if (kept[k] != asked[k])
            return false;
    }
    return true;
}

// This thread's rows looked up ahead for the grouping: the ones kept for it, or the ones asked
// for least recently, to be looked up again.
Ahead& aheadFor(quint64 grouping)
{
    static constexpr size_t kept = 4;
    thread_local std::array<Ahead, kept> aheads;
    thread_local std::array<quint64, kept> lastAsked{};
    thread_local quint64 asks = 0;
    size_t slot = 0;
    for (size_t k = 0; k < kept; ++k) {
        if (aheads[k].grouping == grouping) {
            slot = k;
            break;
        }
        if (lastAsked[k] < lastAsked[slot])
            slot = k;
    }
    lastAsked[slot] = ++asks;
    return aheads[slot];
}

} // namespace

class GroupedSums::Groups
{
public:
    Groups(std::shared_ptr<const ResultRows> rows, const QString& summedField, SumStep step,
           const TextFormat& format)
        : m_rows(std::move(rows)), m_step(std::move(step)), m_format(format)
    {
        if (!m_rows || m_rows->count() == 0)
            return;
        m_summed = fieldOfRows(summedField);
        const DbfTable& table = m_rows->table();
        const CodePage summedPage = table.codePage();
        const CodePageTables& summedChars = codePageTables(summedPage);
        m_textsAsBytes = asciiBelow0x80(summedChars) && oneByteEachCharacter(summedChars);
        for (int page = 0; page < codePages; ++page) {
            const CodePageTables& chars = codePageTables(CodePage(page));
            m_pageReadable[size_t(page)] = asciiBelow0x80(chars);
            m_samePage[size_t(page)] = CodePage(page) == summedPage;
            for (int b = 0; b < 256; ++b) {
                qint16 found = -1;
                for (int r = 0; r < 256 && found < 0; ++r) {
                    if (summedChars.decode[size_t(r)] == chars.decode[size_t(b)])
                        found = qint16(r);
                }
                m_toSummedBytes[size_t(page)][size_t(b)] = found;
            }
        }
    }

    bool empty() const { return !m_rows || m_rows->count() == 0; }

    int groupBy(std::span<const QString> keyFields)
    {
        if (keyFields.empty() || keyFields.size() > size_t(maxKeyFields))
            throw DataSetError(QStringLiteral("Группировка по %1 полям не поддерживается")
                                   .arg(qsizetype(keyFields.size())));
        auto grouping = std::make_unique<Grouping>();
        grouping->count = int(keyFields.size());
        for (size_t k = 0; k < keyFields.size(); ++k)
            grouping->fields[k] = empty() ? -1 : fieldOfRows(keyFields[k]);
        m_groupings.push_back(std::move(grouping));
        return int(m_groupings.size()) - 1;
    }

    void fileFor(int grouping, QByteArrayView askerTypes)
    {
        Grouping& g = groupingOf(grouping);
        if (askerTypes.size() != g.count)
            throw DataSetError(QStringLiteral("Полей запроса %1, а полей группировки %2")
                                   .arg(askerTypes.size())
                                   .arg(g.count));
        if (empty())
            return;
        std::array<char, maxKeyFields> types{};
        std::copy(askerTypes.begin(), askerTypes.end(), types.begin());
        filedFor(g, types, true);
    }

    double sumOf(int grouping, const DataSet& asker, int recNo,
                 std::span<const QString> askerFields) const
    {
        Grouping& g = groupingOf(grouping);
        if (askerFields.size() != size_t(g.count))
            throw DataSetError(QStringLiteral("Полей запроса %1, а полей группировки %2")
                                   .arg(qsizetype(askerFields.size()))
                                   .arg(g.count));
        Ahead& ahead = aheadFor(g.serial);
        // A row looked up ahead by the same fields of the same table: its fields were found
        // when it was looked up.
        if (ahead.grouping == g.serial && ahead.asker == &asker && !empty() &&
            sameNames(ahead.fieldNames, askerFields)) {
            const int i = recNo - ahead.first;
            if (i >= 0 && i < ahead.count && ahead.table == &asker.resultTable() &&
                ahead.records[size_t(i)] == asker.recordAt(recNo).data())
                return ahead.found[size_t(i)]
                           ? ahead.parts[size_t(i)]->total(*ahead.found[size_t(i)])
                           : 0;
        }
        std::array<int, maxKeyFields> fields{};
        for (int k = 0; k < g.count; ++k)
            fields[size_t(k)] = asker.resultField(askerFields[size_t(k)]);
        const QByteArrayView record = asker.recordAt(recNo);
        if (empty())
            return 0;
        const DbfTable& table = asker.resultTable();
        // The same grouping asked by the same fields of the same table keeps its filing.
        const bool sameAsking = ahead.grouping == g.serial && ahead.asker == &asker &&
                                ahead.table == &table && ahead.fields == fields;
        std::array<char, maxKeyFields> types{};
        for (int k = 0; k < g.count; ++k)
            types[size_t(k)] = table.fields()[fields[size_t(k)]].type;
        const Filed& filed = filedFor(g, types, m_pageReadable[size_t(table.codePage())]);
        if (filed.values)
            return sumOfValues(g, filed, table, record, fields);
        const KeyReader reader = askerReader(filed, g, table, fields);
        // Asked for in order (the row after the ones looked up, or the first): the next rows
        // are looked up with it; asked for out of order, this row alone.
        const bool inOrder = !sameAsking || recNo == ahead.first + ahead.count;
        lookAhead(ahead, filed, reader, asker, recNo, inOrder ? Ahead::size : 1);
        ahead.grouping = g.serial;
        ahead.fields = fields;
        std::copy(askerFields.begin(), askerFields.end(), ahead.fieldNames.begin());
        return ahead.found[0] ? ahead.parts[0]->total(*ahead.found[0]) : 0;
    }

private:
    int fieldOfRows(const QString& name) const
    {
        const int field = m_rows->field(name);
        if (field < 0)
            throw DataSetError(QStringLiteral("Поле «%1» не найдено в наборе данных таблицы «%2»")
                                   .arg(name, shownPath(m_rows->table().path())));
        m_rows->table().requireReadable(field);
        return field;
    }

    Grouping& groupingOf(int grouping) const
    {
        if (grouping < 0 || size_t(grouping) >= m_groupings.size())
            throw DataSetError(QStringLiteral("Нет группировки с номером %1").arg(grouping));
        return *m_groupings[size_t(grouping)];
    }

    // How the grouping is keyed for askers whose key fields have these types: by bytes where
    // every pair of fields is text or number and the texts of the summed table are equal
    // exactly when their bytes are, else by values.
    std::string shapeOf(const Grouping& g, const std::array<char, maxKeyFields>& types,
                        bool askerPageReadable, Filed* filed = nullptr) const
    {
        const DbfTable& table = m_rows->table();
        bool byBytes = true;
        std::string shape;
        for (int k = 0; k < g.count; ++k) {
            const Value::Kind summed = kindOf(table.fields()[g.fields[size_t(k)]].type);
            const Value::Kind asking = kindOf(types[size_t(k)]);
            Read summedRead = Read::Number, askerRead = Read::Number;
            using K = Value::Kind;
            if (summed == K::Text && asking == K::Text) {
                summedRead = askerRead = Read::Bytes;
                byBytes = byBytes && m_textsAsBytes && askerPageReadable;
            } else if (summed == K::Text && asking == K::Number) {
                summedRead = Read::TextAsNumber;
                byBytes = byBytes && m_textsAsBytes;
            } else if (summed == K::Number && asking == K::Text) {
                askerRead = Read::TextAsNumber;
                byBytes = byBytes && askerPageReadable;
            } else if (summed != K::Number || asking != K::Number) {
                byBytes = false;
            }
            Meet meet = Meet::SameKind;
            if ((summed == K::Text) != (asking == K::Text)) {
                const K other = summed == K::Text ? asking : summed;
                meet = other == K::Number ? Meet::AsNumber
                       : other == K::Date ? Meet::AsDate
                                          : Meet::AsText;
            }
            shape += char(summedRead);
            shape += char(askerRead);
            shape += char(meet);
            if (filed) {
                filed->summedReads[size_t(k)] = summedRead;
                filed->askerReads[size_t(k)] = askerRead;
                filed->meets[size_t(k)] = meet;
            }
        }
        return (byBytes ? "B" : "V") + shape;
    }

    const Filed& filedFor(Grouping& grouping, const std::array<char, maxKeyFields>& types,
                          bool askerPageReadable) const
    {
        const std::string shape = shapeOf(grouping, types, askerPageReadable);
        for (const auto& published : grouping.published) {
            const Filed* filed = published.load(std::memory_order_acquire);
            if (!filed)
                break;
            if (filed->shape == shape)
                return *filed;
        }
        std::lock_guard lock(m_filing);
        for (const std::unique_ptr<Filed>& filed : grouping.filed) {
            if (filed->shape == shape)
                return *filed;
        }
        auto filed = std::make_unique<Filed>();
        filed->shape = shapeOf(grouping, types, askerPageReadable, filed.get());
        if (shape.front() == 'B')
            fileBytes(grouping, *filed);
        else
            fileValues(grouping, *filed);
        const Filed& made = *filed;
        grouping.filed.push_back(std::move(filed));
        for (auto& published : grouping.published) {
            if (!published.load(std::memory_order_relaxed)) {
                published.store(&made, std::memory_order_release);
                break;
            }
        }
        return made;
    }

    KeyReader summedReader(const Filed& filed, const Grouping& g) const
    {
        KeyReader reader;
        reader.table = &m_rows->table();
        reader.format = &m_format;
        reader.setFields(g.fields, g.count, filed.summedReads);
        return reader;
    }

    KeyReader askerReader(const Filed& filed, const Grouping& g, const DbfTable& table,
                          const std::array<int, maxKeyFields>& fields) const
    {
        KeyReader reader;
        reader.table = &table;
        const size_t page = size_t(table.codePage());
        reader.toSummedBytes = m_samePage[page] ? nullptr : &m_toSummedBytes[page];
        reader.format = &m_format;
        reader.setFields(fields, g.count, filed.askerReads);
        return reader;
    }

    // Files records into a table in batches whose slots are fetched first, so that the table's
    // memory is waited for once per batch rather than once per record; in the order given.
    class Filing
    {
    public:
        Filing(GroupTable& groups, const Groups& sums, int maxRestLength)
            : m_groups(groups), m_sums(sums), m_maxRestLength(maxRestLength),
              m_rests(batch * size_t(maxRestLength))
        {}
        ~Filing() { fileWaiting(); }

        // Where the next record's rest of its key is read into.
        char* nextRest() { return m_rests.data() + m_count * size_t(m_maxRestLength); }

        void add(QByteArrayView record, Key key, quint64 hash)
        {
            __builtin_prefetch(m_groups.slotOf(hash));
            m_waiting[m_count++] = {record, key, hash};
            if (m_count == batch)
                fileWaiting();
        }
        void fileWaiting()
        {
            const DbfTable& table = m_sums.m_rows->table();
            for (size_t k = 0; k < m_count; ++k) {
                const Waiting& w = m_waiting[k];
                Group& group = m_groups.add(w.key, w.hash);
                if (group.error >= 0)
                    continue;
                if (std::exception_ptr error =
                        added(group.total, table.fieldValue(w.record, m_sums.m_summed),
                              m_sums.m_step, m_sums.m_format))
                    m_groups.fail(group, std::move(error));
            }
            m_count = 0;
        }

    private:
        static constexpr size_t batch = 16;
        struct Waiting
        {
            QByteArrayView record;
            Key key;
            quint64 hash;
        };
        GroupTable& m_groups;
        const Groups& m_sums;
        int m_maxRestLength;
        std::vector<char> m_rests;
        std::array<Waiting, batch> m_waiting;
        size_t m_count = 0;
    };

    // The records in parts by the hash of their key's first text side by side, each part in
    // record order.
    void fileBytes(const Grouping& g, Filed& filed) const
    {
        filed.bytes = std::make_unique<ByteGroups>();
        const int count = m_rows->count();
        const int parts = partsFor(count);
        filed.bytes->parts.resize(size_t(parts));
        const KeyReader reader = summedReader(filed, g);
        const FieldInfo* firstText =
            reader.firstText < 0 ? nullptr
                                 : &m_rows->table().fields()[g.fields[size_t(reader.firstText)]];
        if (const std::exception_ptr error = runParts(parts, [&](int part) {
                GroupTable groups(count / parts, reader.restInline());
                {
                    Filing filing(groups, *this, reader.maxRestLength);
                    for (int row = 0; row < count; ++row) {
                        const QByteArrayView record = m_rows->record(row);
                        // The part of a record is known from its first text before the rest
                        // of its key is read.
                        Key key;
                        quint64 textHash = 0;
                        if (firstText) {
                            key.text = comparedFieldBytes(record, *firstText);
                            textHash = hashOfText(key.text);
                            if (parts > 1 && partOf(textHash, parts) != part)
                                continue;
                        }
                        // The summed table's texts are its own bytes: none is read into a
                        // buffer of texts.
                        if (!reader.read(record, nullptr, filing.nextRest(), key, firstText))
                            continue; // meets no asker
                        const KeyReader::Hashes hashes =
                            firstText ? reader.hashesOf(key, textHash) : reader.hashesOf(key);
                        if (parts > 1 && partOf(hashes.part, parts) != part)
                            continue;
                        filing.add(record, key, hashes.key);
                    }
                }
                filed.bytes->parts[size_t(part)] = std::move(groups);
            }))
            std::rethrow_exception(error);
    }

    void lookAhead(Ahead& ahead, const Filed& filed, const KeyReader& reader, const DataSet& asker,
                   int recNo, int size) const
    {
        const ByteGroups& groups = *filed.bytes;
        ahead = Ahead{};
        ahead.asker = &asker;
        ahead.table = reader.table;
        ahead.first = recNo;
        ahead.count = std::min(size, asker.RecordCount() - recNo + 1);
        thread_local std::vector<char> texts, rests;
        texts.resize(size_t(Ahead::size) * size_t(reader.maxTextLength));
        rests.resize(size_t(Ahead::size) * size_t(reader.maxRestLength));
        std::array<Key, Ahead::size> keys{};
        std::array<bool, Ahead::size> meets{};
        std::array<quint64, Ahead::size> hashes{};
        const int parts = int(groups.parts.size());
        for (int k = 0; k < ahead.count; ++k) {
            const QByteArrayView record = asker.recordAt(recNo + k);
            ahead.records[size_t(k)] = record.data();
            meets[size_t(k)] = reader.read(
                record, texts.data() + size_t(k) * size_t(reader.maxTextLength),
                rests.data() + size_t(k) * size_t(reader.maxRestLength), keys[size_t(k)]);
            if (!meets[size_t(k)])
                continue; // meets no group
            const KeyReader::Hashes h = reader.hashesOf(keys[size_t(k)]);
            hashes[size_t(k)] = h.key;
            ahead.parts[size_t(k)] = &groups.parts[size_t(parts == 1 ? 0 : partOf(h.part, parts))];
            __builtin_prefetch(ahead.parts[size_t(k)]->slotOf(h.key));
        }
        for (int k = 0; k < ahead.count; ++k) {
            if (meets[size_t(k)])
                __builtin_prefetch(ahead.parts[size_t(k)]->firstGroupOf(hashes[size_t(k)]));
        }
        for (int k = 0; k < ahead.count; ++k) {
            if (meets[size_t(k)])
                __builtin_prefetch(ahead.parts[size_t(k)]->firstKeyOf(hashes[size_t(k)]));
        }
        for (int k = 0; k < ahead.count; ++k) {
            if (meets[size_t(k)])
                ahead.found[size_t(k)] =
                    ahead.parts[size_t(k)]->find(keys[size_t(k)], hashes[size_t(k)]);
        }
    }

    // For the kinds of fields a key of bytes does not compare as the engine does (dates,
    // logicals, texts of a code page whose bytes do not each stand for one character): the
    // values themselves as keys, filed in one pass.
    void fileValues(const Grouping& g, Filed& filed) const
    {
        filed.values = std::make_unique<ValueGroups>();
        const DbfTable& table = m_rows->table();
        for (int row = 0; row < m_rows->count(); ++row) {
            const QByteArrayView record = m_rows->record(row);
            std::optional<ValuesKey> key = valuesKey(table, record, g.fields, g.count, filed.meets);
            if (!key)
                continue;
            ValueSum& sum = filed.values->groups[*key];
            if (sum.error)
                continue;
            sum.error = added(sum.total, table.fieldValue(record, m_summed), m_step, m_format);
        }
    }

    double sumOfValues(const Grouping& g, const Filed& filed, const DbfTable& table,
                       QByteArrayView record, const std::array<int, maxKeyFields>& fields) const
    {
        const std::optional<ValuesKey> key = valuesKey(table, record, fields, g.count, filed.meets);
        if (!key)
            return 0;
        const auto it = filed.values->groups.find(*key);
        if (it == filed.values->groups.end())
            return 0;
        if (it->second.error)
            std::rethrow_exception(it->second.error);
        return it->second.total;
    }

    std::optional<ValuesKey> valuesKey(const DbfTable& table, QByteArrayView record,
                                       const std::array<int, maxKeyFields>& fields, int count,
                                       const std::array<Meet, maxKeyFields>& meets) const
    {
        ValuesKey key;
        for (int k = 0; k < count; ++k) {
            std::optional<ValueKey> part =
                keyOf(table.fieldValue(record, fields[size_t(k)]), meets[size_t(k)], m_format);
            if (!part)
                return std::nullopt;
            key[size_t(k)] = std::move(*part);
        }
        return key;
    }

    std::shared_ptr<const ResultRows> m_rows; // none, or none in it: every sum is 0
    SumStep m_step;
    TextFormat m_format;
    int m_summed = -1;
    bool m_textsAsBytes = false;
    std::array<bool, codePages> m_pageReadable{};
    std::array<bool, codePages> m_samePage{};
    std::array<std::array<qint16, 256>, codePages> m_toSummedBytes{};
    std::vector<std::unique_ptr<Grouping>> m_groupings;
    mutable std::mutex m_filing;
};

GroupedSums::GroupedSums()
    : m_groups(std::make_unique<Groups>(nullptr, QString(), nullptr, TextFormat{}))
{}

GroupedSums::GroupedSums(std::shared_ptr<const ResultRows> rows, const QString& summedField,
                         SumStep step, const TextFormat& format)
    : m_groups(std::make_unique<Groups>(std::move(rows), summedField, std::move(step), format))
{}

GroupedSums::GroupedSums(GroupedSums&&) noexcept = default;
GroupedSums& GroupedSums::operator=(GroupedSums&&) noexcept = default;
GroupedSums::~GroupedSums() = default;

int GroupedSums::groupBy(std::span<const QString> keyFields)
{
    return m_groups->groupBy(keyFields);
}

void GroupedSums::fileFor(int grouping, QByteArrayView askerTypes)
{
    m_groups->fileFor(grouping, askerTypes);
}

double GroupedSums::sumOf(int grouping, const DataSet& asker, int recNo,
                          std::span<const QString> askerFields) const
{
    return m_groups->sumOf(grouping, asker, recNo, askerFields);
}

} // namespace store
