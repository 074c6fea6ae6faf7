/*
 * Adds up received quantities per product and per product and waybill number, then answers
 * look-ups from those sums. One record is filed under its product, under the waybill value in its
 * own kind and, when that value is a text that reads as a number, under the number too. A look-up
 * then joins the groups that match across kinds. Receipts must be added before their sums are
 * asked for.
 */
#include "receipts/valuesums.h"

#include "store/conversions.h"
#include "store/errors.h"
#include "store/text.h"

#include <optional>

namespace receipts::valuesums {

using store::Value;

namespace {

// The number a text reads as, the way the engine reads it when it compares the text with a
// number; none when it does not read as one (then the two are simply unequal).
std::optional<double> readsAsNumber(const QString& text, const store::TextFormat& format)
{
    return store::tryToNumber(Value::text(text), format);
}

} // namespace

size_t qHash(const ValueKey& key, size_t seed)
{
    // Hashes the same trimmed view that equality compares; hashing the whole text would put "A1"
    // and "A1 " in different places although they are equal.
    return qHashMulti(seed, int(key.kind), key.bits, key.view());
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

void AcceptedSum::add(const Value& quantity, const store::TextFormat& format)
{
    if (m_error)
        return;
    try {
        // The fraction is gone before the next quantity arrives, so the result can differ from
        // rounding the full sum once.
        const double sum = static_cast<double>(m_total) + store::toNumber(quantity, format);
        m_total = store::toWholeNumber(Value::number(sum), format);
    } catch (const store::Error&) {
        // m_total keeps its last good value, but total() raises this error from now on and later
        // quantities are skipped.
        m_error = std::current_exception();
    }
}

qint64 AcceptedSum::total() const
{
    if (m_error)
        std::rethrow_exception(m_error);
    return m_total;
}

void ProductSums::add(const Value& name, const Value& waybill, const Value& quantity,
                      const store::TextFormat& format)
{
    ValueKey nameKey = sameKindKey(name);
    auto it = m_products.constFind(nameKey);
    if (it == m_products.constEnd()) {
        // The new number is the index that emplace_back fills next, so the map and the vector must
        // grow together.
        it = m_products.insert(std::move(nameKey), int(m_byName.size()));
        m_byName.emplace_back();
    }
    const int product = *it;
    m_byName[size_t(product)].add(quantity, format);
    m_byWaybill[{product, sameKindKey(waybill)}].add(quantity, format);
    if (waybill.kind() == Value::Kind::Text) {
        // A receipt text "125" goes under the text and also under the number 125, where a numeric
        // look-up finds it.
        if (const auto number = readsAsNumber(waybill.textValue(), format))
            m_textAsNumber[{product, numberKey(*number)}].add(quantity, format);
    }
}

qint64 ProductSums::ofProduct(const Value& name) const
{
    const int product = productOf(name);
    return product < 0 ? 0 : m_byName[size_t(product)].total();
}

qint64 ProductSums::ofProductAndWaybill(const Value& name, const Value& waybill,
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
        // A text look-up adds the receipts whose waybill is a number, not m_textAsNumber: the
        // receipt text "125" was already counted by the text key and would count twice.
        if (const auto number = readsAsNumber(waybill.textValue(), format)) {
            key.second = numberKey(*number);
            total += totalOf(m_byWaybill, key);
        }
    }
    return total;
}

int ProductSums::productOf(const Value& name) const
{
    // Numbers start at 0, so -1 marks a product without receipts, which the callers turn into a
    // sum of 0.
    return m_products.value(sameKindKey(name), -1);
}

qint64 ProductSums::totalOf(const QHash<GroupKey, AcceptedSum>& sums, const GroupKey& key)
{
    const auto it = sums.constFind(key);
    return it == sums.constEnd() ? 0 : it->total();
}

} // namespace receipts::valuesums
