#include "store/sql.h"

#include "store/conversions.h"
#include "store/errors.h"
#include "store/text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace store::sql {

namespace {

QString statementError(const QString& what)
{
    return QStringLiteral("Ошибка в запросе: ") + what;
}

[[noreturn]] void refuse(const QString& what)
{
    throw StatementError(statementError(what));
}

// ---------------------------------------------------------------------------------------------
// Tokens

struct Token
{
    enum class Kind
    {
        End,
        Word,
        Text,
        QuotedName,
        Number,
        Parameter,
        Symbol
    };
    Kind kind = Kind::End;
    QString text;   // word as written; literal without quotes; parameter name; symbol
    QString source; // the token as written, for messages
    double number = 0;
    int position = 0; // 1-based
};

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

QList<Token> tokenize(const QString& text)
{
    QList<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && text[i].isSpace())
            ++i;
        Token t;
        t.position = int(i) + 1;
        if (i >= n) {
            t.kind = Token::Kind::End;
            tokens.append(t);
            return tokens;
        }
        const QChar c = text[i];
        const qsizetype start = i;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Both quote forms double the quote character inside.
            t.kind = c == QLatin1Char('\'') ? Token::Kind::Text : Token::Kind::QuotedName;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == c) {
                    if (i + 1 < n && text[i + 1] == c) {
                        t.text.append(c);
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                t.text.append(text[i]);
                ++i;
            }
            if (!closed)
                refuse(QStringLiteral("незакрытая кавычка в позиции %1").arg(t.position));
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && text[i + 1].isDigit())) {
            t.kind = Token::Kind::Number;
            while (i < n && text[i].isDigit())
                ++i;
            if (i < n && text[i] == QLatin1Char('.')) {
                ++i;
                while (i < n && text[i].isDigit())
                    ++i;
            }
            if (i < n && isWordPart(text[i])) {
                while (i < n && isWordPart(text[i]))
                    ++i;
                refuse(QStringLiteral("неожиданное слово «%1» в позиции %2")
                           .arg(text.mid(start, i - start))
                           .arg(t.position));
            }
            t.text = text.mid(start, i - start);
            t.number = t.text.toDouble();
        } else if (c == QLatin1Char(':')) {
            ++i;
            while (i < n && isWordPart(text[i]))
                ++i;
            if (i == start + 1)
                refuse(QStringLiteral("ожидалось имя параметра после «:» в позиции %1")
                           .arg(t.position));
            t.kind = Token::Kind::Parameter;
            t.text = text.mid(start + 1, i - start - 1);
        } else if (isWordStart(c)) {
            t.kind = Token::Kind::Word;
            // A dot between word characters stays in the word, so a bare table name such as
            // OSGP.DBF is one word.
            while (i < n && (isWordPart(text[i]) ||
                             (text[i] == QLatin1Char('.') && i + 1 < n && isWordPart(text[i + 1]))))
                ++i;
            t.text = text.mid(start, i - start);
        } else {
            t.kind = Token::Kind::Symbol;
            ++i;
            if ((c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!')) &&
                i < n && (text[i] == QLatin1Char('=') || text[i] == QLatin1Char('>')))
                ++i;
            t.text = text.mid(start, i - start);
        }
        t.source = text.mid(start, i - start);
        tokens.append(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Parser

class Parser
{
public:
    explicit Parser(const QString& text) : m_tokens(tokenize(text)) {}

    Statement statement()
    {
        Statement result;
        if (isKeyword(QStringLiteral("SELECT")))
            result = select();
        else if (isKeyword(QStringLiteral("CREATE")))
            result = createTable();
        else if (peek().kind == Token::Kind::End)
            refuse(QStringLiteral("пустой запрос"));
        else
            unexpected();
        if (isSymbol(QStringLiteral(";")))
            next();
        if (peek().kind != Token::Kind::End)
            unexpected();
        return result;
    }

private:
    const Token& peek() const { return m_tokens[m_pos]; }
    const Token& next()
    {
        const Token& t = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size()) // End stays the last token
            ++m_pos;
        return t;
    }

    bool isKeyword(const QString& keyword) const
    {
        return peek().kind == Token::Kind::Word &&
               peek().text.compare(keyword, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(const QString& symbol) const
    {
        return peek().kind == Token::Kind::Symbol && peek().text == symbol;
    }

    [[noreturn]] void unexpected() const
    {
        const Token& t = peek();
        if (t.kind == Token::Kind::End)
            refuse(QStringLiteral("неожиданный конец запроса в позиции %1").arg(t.position));
        refuse(QStringLiteral("неожиданное слово «%1» в позиции %2").arg(t.source).arg(t.position));
    }

    void expectKeyword(const QString& keyword)
    {
        if (!isKeyword(keyword))
            unexpected();
        next();
    }
    void expectSymbol(const QString& symbol)
    {
        if (!isSymbol(symbol))
            unexpected();
        next();
    }

    // A field name; the words that build the statement itself are no field names.
    const Token& identifier()
    {
        static const QStringList reserved = {QStringLiteral("SELECT"), QStringLiteral("FROM"),
                                             QStringLiteral("WHERE"),  QStringLiteral("AND"),
                                             QStringLiteral("LIKE"),   QStringLiteral("CREATE"),
                                             QStringLiteral("TABLE")};
        if (peek().kind != Token::Kind::Word || reserved.contains(peek().text, Qt::CaseInsensitive))
            unexpected();
        return next();
    }

    QString tableName()
    {
        const Token& t = peek();
        if (t.kind != Token::Kind::Word && t.kind != Token::Kind::Text &&
            t.kind != Token::Kind::QuotedName)
            unexpected();
        if (t.text.trimmed().isEmpty())
            refuse(QStringLiteral("пустое имя таблицы в позиции %1").arg(t.position));
        return next().text;
    }

    SelectStatement select()
    {
        SelectStatement s;
        next(); // SELECT
        if (isSymbol(QStringLiteral("*"))) {
            next();
        } else {
            while (true) {
                const Token& column = identifier();
                s.columns.append(column.text);
                s.columnPositions.append(column.position);
                if (!isSymbol(QStringLiteral(",")))
                    break;
                next();
            }
        }
        expectKeyword(QStringLiteral("FROM"));
        s.table = tableName();
        if (isKeyword(QStringLiteral("WHERE"))) {
            next();
            s.where = conjunction();
        }
        return s;
    }

    Condition conjunction()
    {
        Condition first = term();
        if (!isKeyword(QStringLiteral("AND")))
            return first;
        Condition all;
        all.kind = Condition::Kind::And;
        all.children.push_back(std::move(first));
        while (isKeyword(QStringLiteral("AND"))) {
            next();
            all.children.push_back(term());
        }
        return all;
    }

    Condition term()
    {
        if (isSymbol(QStringLiteral("("))) {
            // Each parenthesis is one level of recursion here and in every walk of the
            // condition: a limit far beyond what a person writes keeps the stack safe.
            if (m_depth == kMaxNesting)
                refuse(QStringLiteral("скобки вложены глубже %1 уровней в позиции %2")
                           .arg(kMaxNesting)
                           .arg(peek().position));
            next();
            ++m_depth;
            Condition inner = conjunction();
            --m_depth;
            expectSymbol(QStringLiteral(")"));
            return inner;
        }
        Condition c;
        const Token& field = identifier();
        c.field = field.text;
        c.fieldPosition = field.position;
        if (isSymbol(QStringLiteral("=")))
            c.op = CompareOp::Equal;
        else if (isSymbol(QStringLiteral(">=")))
            c.op = CompareOp::GreaterEqual;
        else if (isSymbol(QStringLiteral("<=")))
            c.op = CompareOp::LessEqual;
        else if (isKeyword(QStringLiteral("LIKE")))
            c.op = CompareOp::Like;
        else
            unexpected();
        next();
        c.operand = operand();
        return c;
    }

    Operand operand()
    {
        Operand o;
        o.position = peek().position;
        bool negative = false;
        if (isSymbol(QStringLiteral("-")) && m_tokens[m_pos + 1].kind == Token::Kind::Number) {
            negative = true;
            next();
        }
        const Token& t = peek();
        switch (t.kind) {
        case Token::Kind::Text:
            if (negative)
                unexpected();
            o.kind = Operand::Kind::Text;
            o.text = t.text;
            break;
        case Token::Kind::Number:
            o.kind = Operand::Kind::Number;
            o.number = negative ? -t.number : t.number;
            o.text = t.text;
            break;
        case Token::Kind::Parameter:
            if (negative)
                unexpected();
            o.kind = Operand::Kind::Parameter;
            o.text = t.text;
            break;
        default:
            unexpected();
        }
        next();
        return o;
    }

    int wholeNumber()
    {
        const Token& t = peek();
        if (t.kind != Token::Kind::Number || t.text.contains(QLatin1Char('.')) || t.text.size() > 5)
            unexpected();
        return int(next().number);
    }

    CreateTableStatement createTable()
    {
        CreateTableStatement s;
        next(); // CREATE
        expectKeyword(QStringLiteral("TABLE"));
        s.table = tableName();
        expectSymbol(QStringLiteral("("));
        int recordLength = 1;
        while (true) {
            const Token& nameToken = identifier();
            const QString name = nameToken.text.toUpper();
            bool plain = name.size() <= 10 && name[0].isLetter() && name[0].unicode() < 128;
            for (QChar ch : name)
                plain = plain && ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == u'_');
            if (!plain)
                refuse(QStringLiteral("недопустимое имя поля «%1» в позиции %2 (до 10 латинских "
                                      "букв, цифр и «_», первой буквой)")
                           .arg(nameToken.text)
                           .arg(nameToken.position));
            for (const ColumnDef& c : s.columns) {
                if (c.name == name)
                    refuse(QStringLiteral("поле «%1» объявлено дважды, позиция %2")
                               .arg(nameToken.text)
                               .arg(nameToken.position));
            }
            ColumnDef column;
            column.name = name;
            const Token& typeToken = peek();
            if (isKeyword(QStringLiteral("CHARACTER"))) {
                next();
                expectSymbol(QStringLiteral("("));
                column.type = 'C';
                column.width = wholeNumber();
                expectSymbol(QStringLiteral(")"));
                if (column.width < 1 || column.width > 254)
                    refuse(QStringLiteral("ширина CHARACTER должна быть от 1 до 254, позиция %1")
                               .arg(typeToken.position));
            } else if (isKeyword(QStringLiteral("DATE"))) {
                next();
                column.type = 'D';
                column.width = 8;
            } else if (isKeyword(QStringLiteral("DECIMAL"))) {
                next();
                expectSymbol(QStringLiteral("("));
                const int precision = wholeNumber();
                int scale = 0;
                if (isSymbol(QStringLiteral(","))) {
                    next();
                    scale = wholeNumber();
                }
                expectSymbol(QStringLiteral(")"));
                // The field holds the sign and, with decimals, the point as well as the digits.
                column.type = 'N';
                column.width = precision + 1 + (scale > 0 ? 1 : 0);
                column.decimals = scale;
                if (precision < 1 || scale > precision || scale > 15 || column.width > 20)
                    refuse(QStringLiteral("недопустимый тип DECIMAL(%1,%2) в позиции %3")
                               .arg(precision)
                               .arg(scale)
                               .arg(typeToken.position));
            } else {
                unexpected();
            }
            recordLength += column.width;
            s.columns.append(column);
            if (!isSymbol(QStringLiteral(",")))
                break;
            next();
        }
        expectSymbol(QStringLiteral(")"));
        if (s.columns.size() > 128 || recordLength > 4000)
            refuse(QStringLiteral("слишком много полей или слишком длинная запись"));
        return s;
    }

    static constexpr int kMaxNesting = 32;
    QList<Token> m_tokens;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

} // namespace

Statement parse(const QString& text)
{
    return Parser(text).statement();
}

// ---------------------------------------------------------------------------------------------
// LIKE over bytes

LikePattern::LikePattern(QByteArray pattern)
{
    const bool hasPercent = pattern.contains('%');
    anchoredStart = !pattern.startsWith('%');
    anchoredEnd = !pattern.endsWith('%');
    if (!hasPercent) {
        m_segments.push_back({pattern, pattern.contains('_')});
        m_minLength = pattern.size();
        return;
    }
    for (const QByteArray& part : pattern.split('%')) {
        if (part.isEmpty())
            continue;
        m_segments.push_back({part, part.contains('_')});
        m_minLength += part.size();
    }
}

namespace {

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
    if (to - from < len)
        return -1;
    if (!hasAny) {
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

bool LikePattern::matches(QByteArrayView text) const
{
    const qsizetype n = text.size();
    if (n < m_minLength)
        return false;
    size_t first = 0;
    size_t last = m_segments.size();
    qsizetype pos = 0;
    qsizetype end = n;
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
        Never,
        And,
        TextEqual,   // C field against bytes
        TextLike,    // C field against a byte pattern
        ValueEqual,  // any field against a value of the field's kind, by the engine's equality
        ValueLike,   // a non-text field's text against a byte pattern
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
    QByteArray bytes;
    std::optional<LikePattern> like;
    Value value;
    double number = 0;
    QDate date;
    bool atLeast = true; // >= (else <=)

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
            const QByteArrayView f = withoutPadding(record.sliced(offset, width));
            return f.size() == bytes.size() &&
                   std::memcmp(f.data(), bytes.constData(), size_t(bytes.size())) == 0;
        }
        case Kind::TextLike: {
            // A blank field has no text to match, so LIKE '%%' lists the records that have one.
            const QByteArrayView text = withoutPadding(record.sliced(offset, width));
            return !text.isEmpty() && like->matches(text);
        }
        case Kind::ValueEqual:
            return valuesEqual(table->fieldValue(record, field), value, *format);
        case Kind::ValueLike: {
            const Value v = table->fieldValue(record, field);
            if (v.isNull())
                return false;
            const auto text = encodeExactly(withoutTrailingBlanks(toText(v, *format)).toString(),
                                            table->codePage());
            return text && like->matches(*text);
        }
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
            if (v.kind() != Value::Kind::Date)
                return false;
            return atLeast ? v.dateValue() >= date : v.dateValue() <= date;
        }
        }
        return false;
    }
};

namespace {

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
            const auto it = parameters.constFind(o.text.toUpper());
            if (it == parameters.constEnd())
                refuse(QStringLiteral("не задано значение параметра «%1»").arg(o.text));
            return it.value();
        }
        }
        return {};
    }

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
            refuse(QStringLiteral("в таблице «%1» нет поля «%2» (позиция %3)")
                       .arg(tableName, c.field)
                       .arg(c.fieldPosition));
        const FieldInfo& info = table.fields()[field];
        node->field = field;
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
        case CompareOp::Like: {
            if (operand.isNull()) {
                node->kind = Filter::Node::Kind::Never;
                return node;
            }
            const auto pattern = encodeExactly(toText(operand, format), table.codePage());
            if (!pattern) {
                node->kind = Filter::Node::Kind::Never;
                return node;
            }
            node->like.emplace(*pattern);
            node->kind = textField ? Filter::Node::Kind::TextLike : Filter::Node::Kind::ValueLike;
            return node;
        }
        case CompareOp::GreaterEqual:
        case CompareOp::LessEqual:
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

Filter::~Filter() = default;

bool Filter::matches(QByteArrayView record) const
{
    return m_root->eval(record);
}

QList<qint64> selectRecords(const DbfTable& table, const Filter* where)
{
    QList<qint64> recnos;
    table.forEachLive([&](qint64 recno, QByteArrayView record) {
        if (!where || where->matches(record))
            recnos.append(recno);
    });
    return recnos;
}

} // namespace store::sql
