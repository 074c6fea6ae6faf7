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
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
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

// The accepted sums of every product and of every product on every waybill number, built in
// one pass over the receipt scan, so that a grid row costs a look-up instead of a reading of
// the whole receipt table. Each product name is looked up once per record and numbered; the
// groups are kept by that number.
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

// The sums kept in parts by the hash of the product name: a product's receipts all go to one
// part, in record order, so that the parts can be filed side by side.
class ReceiptSums
{
public:
    explicit ReceiptSums(int parts = 1) : m_parts(size_t(parts)) {}

    int parts() const { return int(m_parts.size()); }
    int partOf(const Value& name) const
    {
        return m_parts.size() == 1 ? 0 : int(qHash(sameKindKey(name)) % m_parts.size());
    }
    ProductSums& part(int part) { return m_parts[size_t(part)]; }

    qint64 ofProduct(const Value& name) const
    {
        return m_parts[size_t(partOf(name))].ofProduct(name);
    }
    qint64 ofProductAndWaybill(const Value& name, const Value& waybill,
                               const store::TextFormat& format) const
    {
        return m_parts[size_t(partOf(name))].ofProductAndWaybill(name, waybill, format);
    }

private:
    std::vector<ProductSums> m_parts;
};

// The receipt scan: Query2 over the whole receipt table, read once into the sums and left open
// on its first record. Without a receipt table there is nothing accepted yet. The records are
// read by position in parts side by side, then each part of the sums files its products'
// records in record order; a reading that meets an error is done again record by record, to
// raise what that reading raises.
ReceiptSums scanReceipts(store::TQuery& query2, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    query2.Close();
    query2.SQL.Clear();
    query2.SQL.Add(receiptScanStatement);
    if (!receiptTableExists(session.programFolder))
        return ReceiptSums();
    query2.Open();
    const QString name = QStringLiteral("NCHTO");
    const QString waybill = QStringLiteral("NAKL");
    const QString quantity = QStringLiteral("NKOL");

    const int count = query2.RecordCount();
    const int parts = platform::partsFor(count);
    ReceiptSums sums(parts);
    struct Record
    {
        Value name, waybill, quantity;
        int part = 0;
    };
    std::vector<Record> records(static_cast<size_t>(count));
    const std::exception_ptr unread = platform::runParts(parts, [&](int part) {
        for (int i = int(qint64(count) * part / parts); i < int(qint64(count) * (part + 1) / parts);
             ++i) {
            Record& r = records[size_t(i)];
            r.name = query2.valueAt(i + 1, name);
            r.waybill = query2.valueAt(i + 1, waybill);
            r.quantity = query2.valueAt(i + 1, quantity);
            r.part = sums.partOf(r.name);
        }
    });
    if (unread) {
        records.clear();
        ReceiptSums oneByOne;
        for (query2.First(); !query2.Eof(); query2.Next())
            oneByOne.part(0).add(query2.FieldByName(name), query2.FieldByName(waybill),
                                 query2.FieldByName(quantity), format);
        query2.First();
        return oneByOne;
    }
    if (const std::exception_ptr error = platform::runParts(parts, [&](int part) {
            ProductSums& sumsOfPart = sums.part(part);
            for (const Record& r : records) {
                if (r.part == part)
                    sumsOfPart.add(r.name, r.waybill, r.quantity, format);
            }
        }))
        std::rethrow_exception(error);
    query2.First();
    return sums;
}

} // namespace

class AcceptedSums::Groups
{
public:
    Groups(ReceiptSums sums, const store::TextFormat& format)
        : sums(std::move(sums)), format(format)
    {}
    ReceiptSums sums;
    store::TextFormat format;
};

AcceptedSums::AcceptedSums() = default;
AcceptedSums::AcceptedSums(AcceptedSums&&) noexcept = default;
AcceptedSums& AcceptedSums::operator=(AcceptedSums&&) noexcept = default;
AcceptedSums::~AcceptedSums() = default;

AcceptedSums AcceptedSums::scan(store::TQuery& query2, const platform::Session& session)
{
    AcceptedSums sums;
    sums.m_groups =
        std::make_unique<Groups>(scanReceipts(query2, session), session.locale.textFormat());
    return sums;
}

qint64 AcceptedSums::ofLine(const store::DataSet& lines, int recNo) const
{
    const Value name = lines.valueAt(recNo, QStringLiteral("NCHTO"));
    const Value waybill = lines.valueAt(recNo, QStringLiteral("NAKL"));
    if (!m_groups)
        return 0;
    return m_groups->sums.ofProductAndWaybill(name, waybill, m_groups->format);
}

qint64 AcceptedSums::ofProduct(const store::DataSet& set, int recNo) const
{
    const Value name = set.valueAt(recNo, QStringLiteral("NCHTO"));
    if (!m_groups)
        return 0;
    return m_groups->sums.ofProduct(name);
}

} // namespace receipts
