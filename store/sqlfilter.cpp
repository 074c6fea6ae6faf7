/*
 * Compiles a parsed WHERE condition into a tree of nodes, then tests raw record bytes against it,
 * so that fields and parameters are looked up once and not for each record. Constructing a Filter
 * runs Binder over the condition: it resolves names, converts operands and picks a node kind for
 * each comparison, so an unknown field or parameter is refused before the first record is tested.
 * The two select functions then hand records to Filter::matches, which evaluates the tree from its
 * root. LIKE nodes hold a LikePattern already cut at its '%' signs. Nodes point to the table and
 * the text format, so both must outlive the Filter.
 */
#include "store/sql.h"

#include "store/codepage.h"
#include "store/conversions.h"
#include "store/errors.h"
#include "store/text.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <string_view>

// The evaluation of a parsed statement: LIKE patterns, the compiled filter of a WHERE clause and
// the records it selects.
namespace store::sql {

// ---------------------------------------------------------------------------------------------
// LIKE over bytes

LikePattern::LikePattern(QByteArray pattern)
{
    const bool hasPercent = pattern.contains('%');
    // An end is anchored when no '%' stands there: the first or last segment must then touch that
    // end of the text.
    anchoredStart = !pattern.startsWith('%');
    anchoredEnd = !pattern.endsWith('%');
    // Without '%' the whole pattern is one segment held at both ends. An empty pattern goes this
    // way too, and its single empty segment matches only an empty text.
    if (!hasPercent) {
        m_segments.push_back({pattern, pattern.contains('_')});
        m_minLength = pattern.size();
        return;
    }
    // 'AB%C_%D' gives the segments AB, C_ and D and a minimum length of 5. Empty parts, from a '%'
    // at either end or two in a row, have no bytes to match and are dropped; the anchors already
    // record what the ends need.
    for (const QByteArray& part : pattern.split('%')) {
        if (part.isEmpty())
            continue;
        m_segments.push_back({part, part.contains('_')});
        m_minLength += part.size();
    }
}

namespace {

// The caller guarantees that text has segment.size() bytes left; nothing here checks it. A '_'
// takes exactly one byte, whatever it is.
bool segmentAt(const char* text, const QByteArray& segment, bool hasAny)
{
    if (!hasAny)
        return std::memcmp(text, segment.constData(), size_t(segment.size())) == 0;
    for (qsizetype i = 0; i < segment.size(); ++i) {
        if (segment[i] != '_' && segment[i] != text[i])
            return false;
    }
    return true;
}

// Leftmost occurrence of segment in text[from, to); -1 when none.
qsizetype findSegment(QByteArrayView text, qsizetype from, qsizetype to, const QByteArray& segment,
                      bool hasAny)
{
    const qsizetype len = segment.size();
    // Also stops a negative length from reaching the size_t casts below.
    if (to - from < len)
        return -1;
    if (!hasAny) {
        // A segment without '_' is plain bytes, so the library search can do the work. Its hit
        // counts from the start of hay, hence from is added back.
        const std::string_view hay(text.data() + from, size_t(to - from));
        const size_t at = hay.find(std::string_view(segment.constData(), size_t(len)));
        return at == std::string_view::npos ? -1 : from + qsizetype(at);
    }
    for (qsizetype i = from; i + len <= to; ++i) {
        if (segmentAt(text.data() + i, segment, true))
            return i;
    }
    return -1;
}

} // namespace

// Pins the anchored segments to the ends, then looks for the others from left to right in the
// bytes between. Taking the leftmost hit is enough, since it leaves the most text for the segments
// after it. With 'a%b_%c' on aXbYZc, a sets pos to 1, c sets end to 5, and b_ is found at 2, which
// moves pos to 4.
bool LikePattern::matches(QByteArrayView text) const
{
    const qsizetype n = text.size();
    // Besides being a quick refusal, this keeps the comparisons at both ends inside the text, as
    // no segment is longer than m_minLength.
    if (n < m_minLength)
        return false;
    size_t first = 0;
    size_t last = m_segments.size();
    qsizetype pos = 0;
    qsizetype end = n;
    // Only a pattern made of nothing but '%' has no segments; it matches any text, an empty one
    // included.
    if (m_segments.empty())
        return !(anchoredStart && anchoredEnd) || n == 0;
    if (anchoredStart) {
        const Segment& s = m_segments.front();
        if (!segmentAt(text.data(), s.bytes, s.hasAny))
            return false;
        pos = s.bytes.size();
        ++first;
        if (anchoredEnd && last == 1)
            return pos == n; // no '%' in the pattern: the text is exactly the segment
    }
    if (anchoredEnd && first < last) {
        const Segment& s = m_segments.back();
        const qsizetype at = n - s.bytes.size();
        if (at < pos || !segmentAt(text.data() + at, s.bytes, s.hasAny))
            return false;
        // The last segment's bytes leave the search range, so a middle segment cannot share them.
        end = at;
        --last;
    }
    for (size_t i = first; i < last; ++i) {
        const Segment& s = m_segments[i];
        const qsizetype at = findSegment(text, pos, end, s.bytes, s.hasAny);
        if (at < 0)
            return false;
        pos = at + s.bytes.size();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

struct Filter::Node
{
    enum class Kind
    {
        // Chosen while binding when the operand already rules out a match; records are then
        // refused without their field being read.
        Never,
        And,
        TextEqual,   // C field against bytes
        TextLike,    // C field against a byte pattern (folded first with fold)
        ValueEqual,  // any field against a value of the field's kind, by the engine's equality
        ValueLike,   // a non-text field's text against a byte pattern (folded first with fold)
        NumberRange, // >= / <= against a number
        DateRange,   // >= / <= of a date field against a date
    };
    Kind kind = Kind::Never;
    std::vector<std::unique_ptr<Node>> children;
    const DbfTable* table = nullptr;
    const TextFormat* format = nullptr;
    int field = -1;
    int offset = 0; // of the field inside the record, flag byte counted
    int width = 0;
    // Already in the table's code page, so a C field is compared without being decoded.
    QByteArray bytes;
    std::optional<LikePattern> like;
    const FoldTable* fold = nullptr; // ILIKE: the pattern is folded, the text is folded to match
    Value value;
    double number = 0;
    QDate date;
    bool atLeast = true; // >= (else <=)

    // record must be the whole record with its flag byte first, because offset counts from there.
    bool eval(QByteArrayView record) const
    {
        switch (kind) {
        case Kind::Never:
            return false;
        case Kind::And:
            for (const auto& c : children) {
                if (!c->eval(record))
                    return false;
            }
            return true;
        case Kind::TextEqual: {
            // Only the field is trimmed here, as bind has already cut the trailing blanks from
            // bytes. A blank field becomes empty and so equals an empty operand.
            const QByteArrayView f = withoutPadding(record.sliced(offset, width));
            return f.size() == bytes.size() &&
                   std::memcmp(f.data(), bytes.constData(), size_t(bytes.size())) == 0;
        }
        case Kind::TextLike: {
            // A blank field has no text to match, so LIKE '%%' lists the records that have one.
            const QByteArrayView text = withoutPadding(record.sliced(offset, width));
            if (text.isEmpty())
                return false;
            if (!fold)
                return like->matches(text);
            // On the stack for every field but FoxPro's long ones: a scan allocates nothing.
            QVarLengthArray<char, 256> folded(text.size());
            return like->matches(foldBytes(text, *fold, folded.data()));
        }
        case Kind::ValueEqual:
            return valuesEqual(table->fieldValue(record, field), value, *format);
        case Kind::ValueLike: {
            const Value v = table->fieldValue(record, field);
            if (v.isNull())
                return false;
            // The pattern is in bytes of the table's code page, so the value's text is encoded the
            // same way. A text that cannot be encoded exactly does not match.
            auto text = encodeExactly(withoutTrailingBlanks(toText(v, *format)).toString(),
                                      table->codePage());
            if (text && fold)
                foldBytes(*text, *fold, text->data());
            return text && like->matches(*text);
        }
        // Compares as numbers even for a C field: with >= 10 a stored '9' is read as 9 and fails,
        // though as text it would sort after '10'. Null, dates and logicals are outside both
        // ranges.
        case Kind::NumberRange: {
            const Value v = table->fieldValue(record, field);
            double x = 0;
            if (v.kind() == Value::Kind::Number) {
                x = v.numberValue();
            } else if (v.kind() == Value::Kind::Text) {
                try {
                    x = toNumber(v, *format);
                } catch (const ConversionError&) {
                    return false; // a text that is no number is outside every range
                }
            } else {
                return false;
            }
            return atLeast ? x >= number : x <= number;
        }
        case Kind::DateRange: {
            const Value v = table->fieldValue(record, field);
            // A Null in a date field lands here, so it satisfies neither >= nor <=.
            if (v.kind() != Value::Kind::Date)
                return false;
            return atLeast ? v.dateValue() >= date : v.dateValue() <= date;
        }
        }
        return false;
    }
};

namespace {

// Lives only while a Filter is constructed. Of its four references the nodes keep table and
// format; tableName and parameters are not needed afterwards.
struct Binder
{
    const DbfTable& table;
    const QString& tableName;
    const Parameters& parameters;
    const TextFormat& format;

    Value operandValue(const Operand& o) const
    {
        switch (o.kind) {
        case Operand::Kind::Text:
            return Value::text(o.text);
        case Operand::Kind::Number:
            return Value::number(o.number);
        case Operand::Kind::Parameter: {
            // The name is raised to capitals before the look-up, so parameters must be keyed by
            // capitals.
            const auto it = parameters.constFind(o.text.toUpper());
            if (it == parameters.constEnd())
                refuseStatement(QStringLiteral("не задано значение параметра «%1»").arg(o.text));
            return it.value();
        }
        }
        return {};
    }

    // Calls itself for the parts of an And; any other condition becomes one leaf. Its kind follows
    // from the operator, the field's type and the operand: text equality and LIKE on a C field
    // work on the stored bytes, the other comparisons on the decoded value.
    std::unique_ptr<Filter::Node> bind(const Condition& c) const
    {
        auto node = std::make_unique<Filter::Node>();
        node->table = &table;
        node->format = &format;
        if (c.kind == Condition::Kind::And) {
            node->kind = Filter::Node::Kind::And;
            for (const Condition& child : c.children)
                node->children.push_back(bind(child));
            return node;
        }
        const int field = table.fieldIndex(c.field);
        if (field < 0)
            refuseStatement(QStringLiteral("в таблице «%1» нет поля «%2» (позиция %3)")
                                .arg(tableName, c.field)
                                .arg(c.fieldPosition));
        table.requireReadable(field);
        const FieldInfo& info = table.fields()[field];
        node->field = field;
        // info.offset leaves out the flag byte that opens a record, so a field at offset 0 starts
        // at byte 1.
        node->offset = info.offset + 1;
        node->width = info.width;
        const Value operand = operandValue(c.operand);
        const bool textField = info.readable && info.type == 'C';

        switch (c.op) {
        case CompareOp::Equal:
            if (textField && operand.kind() == Value::Kind::Text) {
                const auto bytes = encodeExactly(
                    withoutTrailingBlanks(operand.textValue()).toString(), table.codePage());
                if (!bytes) {
                    // The code page lacks a character of the operand, so no stored text can equal
                    // it.
                    node->kind = Filter::Node::Kind::Never;
                } else {
                    node->kind = Filter::Node::Kind::TextEqual;
                    node->bytes = *bytes;
                }
                return node;
            }
            node->kind = Filter::Node::Kind::ValueEqual;
            node->value = operand;
            // A text against a number or date field is read once, not on every record.
            if (operand.kind() == Value::Kind::Text && info.readable &&
                (info.type == 'N' || info.type == 'F' || info.type == 'D')) {
                try {
                    node->value = info.type == 'D' ? Value::date(toDate(operand, format))
                                                   : Value::number(toNumber(operand, format));
                } catch (const ConversionError&) {
                    node->kind = Filter::Node::Kind::Never; // unequal to every value
                }
            }
            return node;
        case CompareOp::Like:
        case CompareOp::FoldedLike: {
            if (operand.isNull()) {
                node->kind = Filter::Node::Kind::Never;
                return node;
            }
            // The pattern keeps its trailing blanks, while equality drops those of its operand.
            auto pattern = encodeExactly(toText(operand, format), table.codePage());
            if (!pattern) {
                node->kind = Filter::Node::Kind::Never;
                return node;
            }
            if (c.op == CompareOp::FoldedLike) {
                // Keeping the address is fine, since foldTable returns one of its static tables.
                node->fold = &foldTable(table.codePage());
                // Has to precede the building of LikePattern, which keeps its own segments that a
                // later fold would not reach.
                foldBytes(*pattern, *node->fold, pattern->data());
            }
            node->like.emplace(*pattern);
            node->kind = textField ? Filter::Node::Kind::TextLike : Filter::Node::Kind::ValueLike;
            return node;
        }
        case CompareOp::GreaterEqual:
        case CompareOp::LessEqual:
            // Both limits are inclusive. Unlike equality, an operand that is no date or number
            // does not become Never here: the ConversionError leaves the Filter's constructor.
            node->atLeast = c.op == CompareOp::GreaterEqual;
            if (info.readable && info.type == 'D') {
                node->kind = Filter::Node::Kind::DateRange;
                node->date = toDate(operand, format);
            } else {
                node->kind = Filter::Node::Kind::NumberRange;
                node->number = toNumber(operand, format);
            }
            return node;
        }
        return node;
    }
};

} // namespace

Filter::Filter(const Condition& where, const DbfTable& table, const QString& tableName,
               const Parameters& parameters, const TextFormat& format)
    : m_root(Binder{table, tableName, parameters, format}.bind(where))
{}

// Defined here because destroying the tree needs the complete Node, which only this source has.
Filter::~Filter() = default;

bool Filter::matches(QByteArrayView record) const
{
    return m_root->eval(record);
}

// A null where selects each record that forEachLive hands over; the deletion flag is not tested
// here.
QList<qint64> selectRecords(const DbfTable& table, const Filter* where)
{
    QList<qint64> recnos;
    // How many records a filter will pass is unknown beforehand, so room is reserved only for the
    // unfiltered list.
    recnos.reserve(where ? 0 : table.recordSlots());
    table.forEachLive([&](qint64 recno, QByteArrayView record) {
        if (!where || where->matches(record))
            recnos.append(recno);
    });
    return recnos;
}

// Returns the bytes of the matching records beside their numbers. Both lists grow together, so the
// record numbered recnos[k] starts at k * length in records.
Selection selectFromFile(const DbfTable& table, const Filter& where)
{
    Selection out;
    const qint64 length = table.recordLength();
    table.scan([&](qint64 first, const char* records, qint64 count) {
        for (qint64 i = 0; i < count; ++i) {
            const char* record = records + i * length;
            // A '*' in the flag byte marks a deleted record; testing it first spares the filter.
            if (record[0] != '*' && where.matches(QByteArrayView(record, length))) {
                // first is the number of the block's first record: with first 101, the record at i
                // = 3 is number 104.
                out.recnos.append(first + i);
                out.records.append(record, length);
            }
        }
    });
    return out;
}

} // namespace store::sql
