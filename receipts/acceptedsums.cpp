#include "receipts/acceptedsums.h"

#include "platform/session.h"
#include "receipts/grouptable.h"
#include "receipts/valuesums.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/parts.h"
#include "store/tables.h"
#include "store/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace receipts {

using store::Value;

namespace {

using grouptable::Group;
using grouptable::GroupTable;
using grouptable::hashOfGroup;
using grouptable::hashOfName;
using valuesums::AcceptedSum;
using valuesums::numberKey;
using valuesums::ProductSums;

const QString receiptScanStatement = QStringLiteral("Select * from ") + store::tables::receiptRef;

// The number the text of a receipt's waybill number reads as, as store::tryToNumber reads the
// field's value: a whole number of up to 15 ASCII digits with blanks around it is read here from
// the bytes, any other text goes through the engine's conversion. None when it does not read
// as a number.
std::optional<double> textAsNumber(const store::DbfTable& table, QByteArrayView record, int field,
                                   const store::TextFormat& format)
{
    const QByteArrayView read = store::readFieldBytes(record, table.fields()[field]);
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
    return store::tryToNumber(table.fieldValue(record, field), format);
}

// A waybill number as a group key: its bit pattern, one for zero and its negative.
quint64 waybillKey(double number)
{
    return numberKey(number).bits;
}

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
        if (!namedInBytes(table, nameField) || (waybillType != 'N' && waybillType != 'F')) {
            const Value name = table.fieldValue(record, nameField);
            const Value waybill = table.fieldValue(record, waybillField);
            if (!comparedAlike(table.fields()[nameField], m_name, false) ||
                !comparedAlike(table.fields()[waybillField], m_waybill, true))
                return byRecords(name, &waybill);
            return values().ofProductAndWaybill(name, waybill, m_format);
        }
        if (m_sameBytes[size_t(table.codePage())])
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
        if (!namedInBytes(set, nameField)) {
            const Value name = set.fieldValue(record, nameField);
            if (!comparedAlike(set.fields()[nameField], m_name, false))
                return byRecords(name, nullptr);
            return values().ofProduct(name);
        }
        return withName(set, record, nameField, [&](QByteArrayView name, quint64 nameHash) {
            std::call_once(m_productsFiled, [&] { fileProducts(); });
            const Group* group = m_byProduct.find(name, 0, hashOfGroup(nameHash, 0));
            return group ? m_byProduct.total(*group) : 0;
        });
    }

private:
    // Whether the sums over values compare a field with the receipt table's field as the engine
    // compares their values. They keep kinds apart, and read a text as a number only where waybill
    // numbers meet; the engine reads a text against any other kind as that kind.
    bool comparedAlike(const store::FieldInfo& field, int receiptField, bool textAsNumber) const
    {
        if (receiptField < 0)
            return true; // no receipts
        const auto kind = [](const store::FieldInfo& f) {
            return !f.readable ? '0' : f.type == 'F' ? 'N' : f.type;
        };
        const char a = kind(field);
        const char b = kind(m_receipts->table().fields()[receiptField]);
        if (a == b || a == '0' || b == '0' || (a != 'C' && b != 'C'))
            return true; // one kind, an empty value, or kinds that are never equal
        return textAsNumber && (a == 'N' || b == 'N');
    }

    // The rule itself, receipt by receipt, for fields of kinds the sums do not compare alike.
    qint64 byRecords(const Value& name, const Value* waybill) const
    {
        AcceptedSum sum;
        if (m_name < 0 || m_waybill < 0 || m_quantity < 0)
            return 0;
        const store::DbfTable& table = m_receipts->table();
        for (int row = 0; row < m_receipts->count(); ++row) {
            const QByteArrayView record = m_receipts->record(row);
            if (store::valuesEqual(table.fieldValue(record, m_name), name, m_format) &&
                (!waybill ||
                 store::valuesEqual(table.fieldValue(record, m_waybill), *waybill, m_format)))
                sum.add(table.fieldValue(record, m_quantity), m_format);
        }
        return sum.total();
    }

    // Whether a table's names can be looked up by their bytes among the groups: text in a code
    // page whose blanks are read from the bytes.
    bool namedInBytes(const store::DbfTable& table, int nameField) const
    {
        return m_byBytes && table.fields()[nameField].type == 'C' &&
               m_pageReadable[size_t(table.codePage())];
    }

    // Calls sumOf(name, hash of name) with the name of the record in the receipt table's bytes;
    // a name that no receipt's name can equal has nothing accepted.
    template <typename SumOf>
    qint64 withName(const store::DbfTable& table, QByteArrayView record, int nameField,
                    SumOf sumOf) const
    {
        const size_t page = size_t(table.codePage());
        const QByteArrayView name = store::comparedFieldBytes(record, table.fields()[nameField]);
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
            names[size_t(k)] = store::comparedFieldBytes(record, nameInfo);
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

    // Files receipts into a table in batches whose slots are fetched first, so that the table's
    // memory is waited for once per batch rather than once per receipt; in the order given.
    class Filing
    {
    public:
        Filing(GroupTable& groups, const Groups& sums) : m_groups(groups), m_sums(sums) {}
        ~Filing() { fileWaiting(); }

        void add(QByteArrayView record, QByteArrayView name, quint64 waybill, quint64 hash)
        {
            __builtin_prefetch(m_groups.slotOf(hash));
            m_waiting[m_count++] = {record, name, waybill, hash};
            if (m_count == m_waiting.size())
                fileWaiting();
        }
        void fileWaiting()
        {
            const store::DbfTable& table = m_sums.m_receipts->table();
            for (size_t k = 0; k < m_count; ++k) {
                const Receipt& r = m_waiting[k];
                m_groups.add(m_groups.add(r.name, r.waybill, r.hash),
                             table.fieldValue(r.record, m_sums.m_quantity), m_sums.m_format);
            }
            m_count = 0;
        }

    private:
        struct Receipt
        {
            QByteArrayView record, name;
            quint64 waybill, hash;
        };
        GroupTable& m_groups;
        const Groups& m_sums;
        std::array<Receipt, 16> m_waiting;
        size_t m_count = 0;
    };

    // The receipts of every name and waybill number that reads as a number, in parts by the
    // hash of the name side by side, each part in record order.
    void fileGroups()
    {
        const int count = m_receipts->count();
        const int parts = store::partsFor(count);
        m_byWaybill.resize(size_t(parts));
        const store::DbfTable& table = m_receipts->table();
        const store::FieldInfo& nameField = table.fields()[m_name];
        if (const std::exception_ptr error = store::runParts(parts, [&](int part) {
                GroupTable groups(count / parts);
                {
                    Filing filing(groups, *this);
                    for (int row = 0; row < count; ++row) {
                        const QByteArrayView record = m_receipts->record(row);
                        const QByteArrayView name = store::comparedFieldBytes(record, nameField);
                        const quint64 nameHash = hashOfName(name);
                        if (parts > 1 && int(nameHash % quint64(parts)) != part)
                            continue;
                        const std::optional<double> waybill =
                            textAsNumber(table, record, m_waybill, m_format);
                        if (!waybill)
                            continue; // equal only to lines whose number is text
                        const quint64 key = waybillKey(*waybill);
                        filing.add(record, name, key, hashOfGroup(nameHash, key));
                    }
                }
                m_byWaybill[size_t(part)] = std::move(groups);
            }))
            std::rethrow_exception(error);
    }

    // Every receipt of each name, whatever its waybill number, when first asked for.
    void fileProducts() const
    {
        const store::FieldInfo& nameField = m_receipts->table().fields()[m_name];
        Filing filing(m_byProduct, *this);
        for (int row = 0; row < m_receipts->count(); ++row) {
            const QByteArrayView record = m_receipts->record(row);
            const QByteArrayView name = store::comparedFieldBytes(record, nameField);
            filing.add(record, name, 0, hashOfGroup(hashOfName(name), 0));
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
