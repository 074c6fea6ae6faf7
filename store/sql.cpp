/*
 * Turns the text of one statement into a Statement, or throws a StatementError saying what was
 * wrong and, for nearly every fault, where. The text is first cut whole into tokens, closed by an
 * End token; a recursive-descent parser then walks them with one forward-moving position. Its tree
 * holds names, literals and parameter names as values of its own, so it outlives the text and the
 * tokens. Nothing here opens a table: whether a field exists or a parameter has a value is left to
 * whoever binds the tree. Positions are carried into the tree so that such later errors can point
 * into the text too.
 */
#include "store/sql.h"

#include "store/conversions.h"
#include "store/errors.h"
#include "store/text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace store::sql {

namespace {

// ---------------------------------------------------------------------------------------------
// Tokens

struct Token
{
    // Single quotes give Text, which may be a value or a table name; double quotes give
    // QuotedName, which tableName() alone accepts. Keywords have no kind of their own: they are
    // plain Words until the parser compares them.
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
    // Never negative: a minus is a Symbol of its own, and operand() joins it to the number.
    double number = 0;
    int position = 0; // 1-based
};

// Letters of any alphabet count, so a Cyrillic name is read as one word here; createTable() is
// stricter about the names of new fields.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// Digits may continue a word but not begin one. readNumber() uses the same test to notice letters
// glued to a number.
bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Each reader below takes the token that starts at text[i] and leaves i just after it.

void readQuoted(const QString& text, qsizetype& i, Token& t)
{
    const qsizetype n = text.size();
    const QChar quote = text[i];
    // Both quote forms double the quote character inside.
    t.kind = quote == QLatin1Char('\'') ? Token::Kind::Text : Token::Kind::QuotedName;
    ++i;
    while (i < n) {
        if (text[i] == quote) {
            // A doubled quote is one quote character of the text, not its end: 'a''b' gives a'b.
            // The other kind of quote needs no doubling and falls through as an ordinary
            // character.
            if (i + 1 < n && text[i + 1] == quote) {
                t.text.append(quote);
                i += 2;
                continue;
            }
            ++i;
            return;
        }
        t.text.append(text[i]);
        ++i;
    }
    // Reached only when the text ends inside the quotes; the position named is that of the opening
    // quote, which tokenize() has already set.
    refuseStatement(QStringLiteral("незакрытая кавычка в позиции %1").arg(t.position));
}

// Takes digits, then optionally a point and more digits: 12, 12.5, 12. and .5 all pass. A second
// point is left for the next token, so 1.2.3 becomes 1.2 and .3, which the parser then refuses.
void readNumber(const QString& text, qsizetype& i, Token& t)
{
    const qsizetype n = text.size();
    const qsizetype start = i;
    t.kind = Token::Kind::Number;
    while (i < n && text[i].isDigit())
        ++i;
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit())
            ++i;
    }
    // Without this check 12AB would split into the number 12 and the word AB, and the message
    // would name only half of what was written. The rest is read first so that the whole of it is
    // named.
    if (i < n && isWordPart(text[i])) {
        while (i < n && isWordPart(text[i]))
            ++i;
        refuseStatement(QStringLiteral("неожиданное слово «%1» в позиции %2")
                            .arg(text.mid(start, i - start))
                            .arg(t.position));
    }
    t.text = text.mid(start, i - start);
    t.number = t.text.toDouble();
}

void readParameter(const QString& text, qsizetype& i, Token& t)
{
    const qsizetype start = i;
    ++i;
    while (i < text.size() && isWordPart(text[i]))
        ++i;
    // Nothing was taken after the colon. A name may begin with a digit here, since just
    // isWordPart() is asked: :1 is a parameter named 1.
    if (i == start + 1)
        refuseStatement(
            QStringLiteral("ожидалось имя параметра после «:» в позиции %1").arg(t.position));
    t.kind = Token::Kind::Parameter;
    t.text = text.mid(start + 1, i - start - 1);
}

void readWord(const QString& text, qsizetype& i, Token& t)
{
    const qsizetype n = text.size();
    const qsizetype start = i;
    t.kind = Token::Kind::Word;
    // A dot between word characters stays in the word, so a bare table name such as OSGP.DBF
    // is one word.
    while (i < n && (isWordPart(text[i]) ||
                     (text[i] == QLatin1Char('.') && i + 1 < n && isWordPart(text[i + 1]))))
        ++i;
    t.text = text.mid(start, i - start);
}

// Takes any character the other readers do not, so an unknown one is refused by the parser, not
// here. Pairs such as <> and != are kept together although no comparison accepts them: the message
// then names the whole operator.
void readSymbol(const QString& text, qsizetype& i, Token& t)
{
    const qsizetype start = i;
    const QChar c = text[i];
    t.kind = Token::Kind::Symbol;
    ++i;
    if ((c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!')) &&
        i < text.size() && (text[i] == QLatin1Char('=') || text[i] == QLatin1Char('>')))
        ++i;
    t.text = text.mid(start, i - start);
}

// Each reader moves i forward by at least one character, so the loop ends. Example: NKL >= 10
// gives Word at 1, Symbol at 5, Number at 8 and End at 10.
QList<Token> tokenize(const QString& text)
{
    QList<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && text[i].isSpace())
            ++i;
        Token t;
        // Set after the blanks are skipped and before a reader runs, since the readers put it in
        // their messages.
        t.position = int(i) + 1;
        if (i >= n) {
            t.kind = Token::Kind::End;
            tokens.append(t);
            return tokens;
        }
        const QChar c = text[i];
        const qsizetype start = i;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            readQuoted(text, i, t);
        else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && text[i + 1].isDigit()))
            readNumber(text, i, t);
        else if (c == QLatin1Char(':'))
            readParameter(text, i, t);
        else if (isWordStart(c))
            readWord(text, i, t);
        else
            readSymbol(text, i, t);
        // Quotes and the colon are kept here, while text has lost them.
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

    // The first word picks the form. One final semicolon is taken; anything after it, even a
    // second semicolon, is refused, so a text never carries two statements.
    Statement statement()
    {
        Statement result;
        if (isKeyword(QStringLiteral("SELECT")))
            result = select();
        else if (isKeyword(QStringLiteral("CREATE")))
            result = createTable();
        else if (peek().kind == Token::Kind::End)
            refuseStatement(QStringLiteral("пустой запрос"));
        else
            unexpected();
        if (isSymbol(QStringLiteral(";")))
            next();
        if (peek().kind != Token::Kind::End)
            unexpected();
        return result;
    }

private:
    // Always valid: the list holds at least End, and next() never steps past it. The tokens do not
    // change after construction, so a reference obtained here stays good while parsing goes on.
    const Token& peek() const { return m_tokens[m_pos]; }
    const Token& next()
    {
        const Token& t = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size()) // End stays the last token
            ++m_pos;
        return t;
    }

    // Only a bare word can be a keyword: 'FROM' in quotes is not one.
    bool isKeyword(const QString& keyword) const
    {
        return peek().kind == Token::Kind::Word &&
               peek().text.compare(keyword, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(const QString& symbol) const
    {
        return peek().kind == Token::Kind::Symbol && peek().text == symbol;
    }

    // Refuses the current token, so it must be called before next() has passed the offending one.
    [[noreturn]] void unexpected() const
    {
        const Token& t = peek();
        if (t.kind == Token::Kind::End)
            refuseStatement(
                QStringLiteral("неожиданный конец запроса в позиции %1").arg(t.position));
        refuseStatement(
            QStringLiteral("неожиданное слово «%1» в позиции %2").arg(t.source).arg(t.position));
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
        // Without this list SELECT FROM T would take FROM as a column. The type words are absent,
        // so a field may be called DATE.
        static const QStringList reserved = {QStringLiteral("SELECT"), QStringLiteral("FROM"),
                                             QStringLiteral("WHERE"),  QStringLiteral("AND"),
                                             QStringLiteral("LIKE"),   QStringLiteral("ILIKE"),
                                             QStringLiteral("CREATE"), QStringLiteral("TABLE")};
        if (peek().kind != Token::Kind::Word || reserved.contains(peek().text, Qt::CaseInsensitive))
            unexpected();
        return next();
    }

    // The emptiness check concerns the quoted forms, as a word has at least one character. Blanks
    // alone count as empty, but otherwise the name is returned untrimmed.
    QString tableName()
    {
        const Token& t = peek();
        if (t.kind != Token::Kind::Word && t.kind != Token::Kind::Text &&
            t.kind != Token::Kind::QuotedName)
            unexpected();
        if (t.text.trimmed().isEmpty())
            refuseStatement(QStringLiteral("пустое имя таблицы в позиции %1").arg(t.position));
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
                // Runs parallel to columns, one position for each name; after * both lists stay
                // empty.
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

    // A lone comparison is returned as it is, which keeps the rule that an And node has two or
    // more children. A AND B AND C becomes one node with three children, while (A AND B) AND C
    // keeps the inner pair as a node of its own.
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

    // A parenthesised condition returns its inner condition directly, so redundant parentheses
    // leave no node behind.
    Condition term()
    {
        if (isSymbol(QStringLiteral("("))) {
            // Each parenthesis is one level of recursion here and in every walk of the
            // condition: a limit far beyond what a person writes keeps the stack safe.
            if (m_depth == kMaxNesting)
                refuseStatement(QStringLiteral("скобки вложены глубже %1 уровней в позиции %2")
                                    .arg(kMaxNesting)
                                    .arg(peek().position));
            next();
            // Counts the parentheses open at this moment, not all in the statement: 32 inside one
            // another pass and the 33rd is refused, while any number may stand side by side.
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
        else if (isKeyword(QStringLiteral("ILIKE")))
            c.op = CompareOp::FoldedLike;
        else
            unexpected();
        // Passes the operator, whichever branch recognised it; the branches themselves only look.
        next();
        c.operand = operand();
        return c;
    }

    // The position is that of the minus when there is one. For a number, text keeps the digits
    // without the sign, so the signed value is in number alone.
    Operand operand()
    {
        Operand o;
        o.position = peek().position;
        bool negative = false;
        // Looking one token ahead stays inside the list, because a minus is never the last token:
        // End follows it.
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

    // At most five characters, so the value is 99999 at the highest and the width sums in
    // createTable() cannot overflow. Whether it suits the type is checked by the caller.
    int wholeNumber()
    {
        const Token& t = peek();
        if (t.kind != Token::Kind::Number || t.text.contains(QLatin1Char('.')) || t.text.size() > 5)
            unexpected();
        return int(next().number);
    }

    // Field names are upper-cased and the SQL types turned into table field types while reading,
    // so the result describes the columns as the file will hold them.
    CreateTableStatement createTable()
    {
        CreateTableStatement s;
        next(); // CREATE
        expectKeyword(QStringLiteral("TABLE"));
        s.table = tableName();
        expectSymbol(QStringLiteral("("));
        // A dBASE record begins with one byte for the deletion mark, before its fields.
        int recordLength = 1;
        while (true) {
            const Token& nameToken = identifier();
            const QString name = nameToken.text.toUpper();
            // name[0] exists, since a word is never empty. The word reader also lets through dots,
            // Cyrillic letters and a leading underscore; all three are refused here.
            bool plain = name.size() <= 10 && name[0].isLetter() && name[0].unicode() < 128;
            for (QChar ch : name)
                plain = plain && ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == u'_');
            if (!plain)
                refuseStatement(
                    QStringLiteral("недопустимое имя поля «%1» в позиции %2 (до 10 латинских "
                                   "букв, цифр и «_», первой буквой)")
                        .arg(nameToken.text)
                        .arg(nameToken.position));
            // Both names are upper-cased by now, so Kol and KOL count as the same field.
            for (const ColumnDef& c : s.columns) {
                if (c.name == name)
                    refuseStatement(QStringLiteral("поле «%1» объявлено дважды, позиция %2")
                                        .arg(nameToken.text)
                                        .arg(nameToken.position));
            }
            ColumnDef column;
            column.name = name;
            // Kept because the range checks run after the closing parenthesis is passed, yet their
            // messages should point at the type.
            const Token& typeToken = peek();
            if (isKeyword(QStringLiteral("CHARACTER"))) {
                next();
                expectSymbol(QStringLiteral("("));
                column.type = 'C';
                column.width = wholeNumber();
                expectSymbol(QStringLiteral(")"));
                if (column.width < 1 || column.width > 254)
                    refuseStatement(
                        QStringLiteral("ширина CHARACTER должна быть от 1 до 254, позиция %1")
                            .arg(typeToken.position));
            } else if (isKeyword(QStringLiteral("DATE"))) {
                next();
                column.type = 'D';
                // A date is stored as eight digits, YYYYMMDD.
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
                // DECIMAL(12,2) becomes width 14 with 2 decimals, DECIMAL(5) width 6 with none.
                column.width = precision + 1 + (scale > 0 ? 1 : 0);
                column.decimals = scale;
                // The width limit counts sign and point: DECIMAL(18,2) just fits with 20,
                // DECIMAL(19,2) would need 21 and is refused.
                if (precision < 1 || scale > precision || scale > 15 || column.width > 20)
                    refuseStatement(QStringLiteral("недопустимый тип DECIMAL(%1,%2) в позиции %3")
                                        .arg(precision)
                                        .arg(scale)
                                        .arg(typeToken.position));
            } else {
                unexpected();
            }
            // For the balance columns of store/schemas.h the fields add up to 125 bytes, which
            // makes a record of 126.
            recordLength += column.width;
            s.columns.append(column);
            if (!isSymbol(QStringLiteral(",")))
                break;
            next();
        }
        expectSymbol(QStringLiteral(")"));
        if (s.columns.size() > 128 || recordLength > 4000)
            refuseStatement(QStringLiteral("слишком много полей или слишком длинная запись"));
        return s;
    }

    static constexpr int kMaxNesting = 32;
    QList<Token> m_tokens;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

} // namespace

// Callers rely on this never returning: several of them end with it where a result would otherwise
// be due.
void refuseStatement(const QString& what)
{
    throw StatementError(QStringLiteral("Ошибка в запросе: ") + what);
}

// Since the whole text is cut into tokens before parsing starts, a token error further on wins
// over an earlier grammar error: SELEC 'abc is refused for the open quote at 7, not for its first
// word.
Statement parse(const QString& text)
{
    return Parser(text).statement();
}

} // namespace store::sql
