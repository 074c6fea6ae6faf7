#pragma once

// The accepted sums over values of any kind, for receipt and waybill tables whose fields are
// not of the kinds the byte-keyed groups read. Used by the accepted sums alone.

#include "store/value.h"

#include <QHash>
#include <QString>

#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace receipts::valuesums {

// A value as a hash key that is equal exactly when the engine calls two values of the same kind
// equal: texts without trailing blanks, numbers and dates by value. The kind keeps kinds apart;
// where a text meets a number the callers below bring both to the number's key.
struct ValueKey
{
    store::Value::Kind kind = store::Value::Kind::Null;
    quint64 bits = 0;     // a number's bit pattern (no negative zero, one pattern for NaN), a day
    QString text;         // as the value holds it, shared and not copied; trailing blanks included
    qsizetype length = 0; // of the text without its trailing blanks

    QStringView view() const { return QStringView(text).first(length); }
    friend bool operator==(const ValueKey& a, const ValueKey& b)
    {
        return a.kind == b.kind && a.bits == b.bits && a.view() == b.view();
    }
};

size_t qHash(const ValueKey& key, size_t seed = 0);

inline ValueKey numberKey(double number)
{
    if (number == 0.0)
        number = 0.0;
    if (std::isnan(number))
        number = std::numeric_limits<double>::quiet_NaN();
    return {store::Value::Kind::Number, std::bit_cast<quint64>(number), {}, 0};
}

ValueKey sameKindKey(const store::Value& value);

// The running accepted sum of one group of receipts, rounded to a whole number after each
// addition. A quantity that does not convert is kept and raised only when a grid row asks for
// this sum, which is when the record-by-record reading would have met it.
class AcceptedSum
{
public:
    void add(const store::Value& quantity, const store::TextFormat& format);
    qint64 total() const;

private:
    qint64 m_total = 0;
    std::exception_ptr m_error;
};

// The accepted sums of every product and of every product on every waybill number over values
// of any kind. Each product name is looked up once per record and numbered; the groups are
// kept by that number.
//
// The receipt table keeps the waybill number as text and the waybill table as a number; the
// engine compares a text with a number as numbers. A text receipt number that reads as a
// number is therefore also filed under that number. A field holds one kind of value, so for a
// given pair of tables only one of the two groups that a look-up adds up has receipts in it.
class ProductSums
{
public:
    void add(const store::Value& name, const store::Value& waybill, const store::Value& quantity,
             const store::TextFormat& format);

    // The receipts of the product, whatever their waybill number.
    qint64 ofProduct(const store::Value& name) const;

    // The receipts of the product on the waybill number.
    qint64 ofProductAndWaybill(const store::Value& name, const store::Value& waybill,
                               const store::TextFormat& format) const;

private:
    using GroupKey = std::pair<int, ValueKey>; // product, waybill number key

    int productOf(const store::Value& name) const;
    static qint64 totalOf(const QHash<GroupKey, AcceptedSum>& sums, const GroupKey& key);

    QHash<ValueKey, int> m_products; // product name key -> its number
    std::vector<AcceptedSum> m_byName;
    QHash<GroupKey, AcceptedSum> m_byWaybill;    // waybill numbers of the same kind
    QHash<GroupKey, AcceptedSum> m_textAsNumber; // text waybill numbers read as numbers
};

} // namespace receipts::valuesums
