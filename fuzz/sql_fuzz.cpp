// The statement dialect end to end. The input is either raw text for the parser or, when its
// first byte is odd, bytes that choose the productions of a small grammar, so that most inputs
// reach the evaluation. A statement that parses is printed back and parsed again to the same
// tree. A SELECT is then run, as the windows run it (TQuery with bound parameters), on a small
// table built from the input, and the records it keeps are compared with a plain evaluation of
// the same condition over the values written (=, LIKE and ILIKE with '%' and '_', >=, <=, AND,
// parentheses, parameters); a statement the engine refuses must be one that names a field the
// table lacks, a parameter without a value or a range bound that is no number or date. Any
// difference, crash, sanitizer report or exception other than the dialect's own refusal is a
// finding.
#include "fuzz/fuzzsupport.h"
#include "store/codepage.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace sql = store::sql;

namespace {

using fuzzsupport::Input;

// Control does not come back from here, so the code after a check may rely on what it established:
// evaluate reads the result's rows by number only once the record counts are known to agree.
[[noreturn]] void finding(const char* what)
{
    fuzzsupport::finding("sql_fuzz", what);
}

const QString& tablePath()
{
    // Worked out on the first call and kept for the life of the process, so every input writes its
    // table to this same path. That is why buildTable removes the file before creating it.
    static const QString path =
        fuzzsupport::scratchFolder("sql-fuzz") + QStringLiteral("KACZCH.DBF");
    return path;
}

// ---------------------------------------------------------------------------------------------
// Printing a statement back as text. Only this target needs it: the program logs no
// statements, and a printer in the engine would have no caller there.

QString quoted(const QString& text)
{
    // A quote inside a literal is written twice, then the whole is wrapped in quotes: the three
    // characters 'q' come out as '''q'''. Without the doubling the literal would end at its first
    // inner quote.
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString printOperand(const sql::Operand& o)
{
    switch (o.kind) {
    case sql::Operand::Kind::Text:
        return quoted(o.text);
    case sql::Operand::Kind::Number:
        // The sign comes from the number and the digits from the text. signbit also sees the minus
        // of -0.0, which a test for less than zero would miss, and sameCondition tells the two
        // zeros apart.
        return (std::signbit(o.number) ? QStringLiteral("-") : QString()) + o.text;
    case sql::Operand::Kind::Parameter:
        return QLatin1Char(':') + o.text;
    }
    return {};
}

QString printCondition(const sql::Condition& c)
{
    if (c.kind == sql::Condition::Kind::And) {
        QStringList parts;
        for (const sql::Condition& child : c.children) {
            const QString text = printCondition(child);
            // Only an AND directly inside another AND gets parentheses. Printed without them, a
            // AND (b AND c) would read a AND b AND c, and the nesting that sameCondition compares
            // would be lost.
            parts.append(child.kind == sql::Condition::Kind::And
                             ? QLatin1Char('(') + text + QLatin1Char(')')
                             : text);
        }
        return parts.join(QStringLiteral(" AND "));
    }
    // The operator's enumerator value is the index here, so the order must be that of
    // sql::CompareOp. A new operator needs its entry too, or the lookup runs past the end.
    static const char* const ops[] = {"=", "LIKE", "ILIKE", ">=", "<="};
    return c.field + QLatin1Char(' ') + QLatin1String(ops[int(c.op)]) + QLatin1Char(' ') +
           printOperand(c.operand);
}

// A table name passed in replaces the statement's own; with none the statement keeps its name. The
// round trip needs the second form, running raw text on the scratch table needs the first.
QString printStatement(const sql::Statement& statement, const QString* table = nullptr)
{
    if (const auto* s = std::get_if<sql::SelectStatement>(&statement)) {
        QString out =
            QStringLiteral("SELECT ") +
            (s->columns.isEmpty() ? QStringLiteral("*") : s->columns.join(QStringLiteral(", "))) +
            QStringLiteral(" FROM ") + quoted(table ? *table : s->table);
        if (s->where)
            out += QStringLiteral(" WHERE ") + printCondition(*s->where);
        return out;
    }
    const auto& c = std::get<sql::CreateTableStatement>(statement);
    QStringList columns;
    for (const store::ColumnDef& d : c.columns) {
        QString type;
        // A column's width counts more than its digits, so for a decimal one place comes off, and
        // another when there are decimals: width 7 with 2 decimals prints as DECIMAL(5,2). Any
        // type other than C and D is printed this way.
        if (d.type == 'C')
            type = QStringLiteral("CHARACTER(%1)").arg(d.width);
        else if (d.type == 'D')
            type = QStringLiteral("DATE");
        else
            type = QStringLiteral("DECIMAL(%1,%2)")
                       .arg(d.width - 1 - (d.decimals > 0 ? 1 : 0))
                       .arg(d.decimals);
        columns.append(d.name + QLatin1Char(' ') + type);
    }
    return QStringLiteral("CREATE TABLE ") + quoted(c.table) + QStringLiteral(" (") +
           columns.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Two trees alike but for the positions, which printing moves.
bool sameCondition(const sql::Condition& a, const sql::Condition& b)
{
    // The numbers of children must agree before the loop, which uses one index for both lists.
    if (a.kind != b.kind || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!sameCondition(a.children[i], b.children[i]))
            return false;
    }
    if (a.kind == sql::Condition::Kind::And)
        return true;
    // Plain equality holds between 0.0 and -0.0, so the sign is compared separately; a minus lost
    // in printing or parsing then shows up as a difference.
    const bool sameNumber = a.operand.number == b.operand.number &&
                            std::signbit(a.operand.number) == std::signbit(b.operand.number);
    // NaN is not equal even to itself, so when the first number is NaN the comparison of numbers
    // is waived and the operand's kind and text decide. Field names are compared with their letter
    // case, as printing keeps it.
    return a.field == b.field && a.op == b.op && a.operand.kind == b.operand.kind &&
           a.operand.text == b.operand.text && (sameNumber || std::isnan(a.operand.number));
}

bool sameStatement(const sql::Statement& a, const sql::Statement& b)
{
    // Both must hold the same kind of statement before anything is taken out of b: std::get throws
    // when the variant holds the other one.
    if (a.index() != b.index())
        return false;
    if (const auto* s = std::get_if<sql::SelectStatement>(&a)) {
        const auto& t = std::get<sql::SelectStatement>(b);
        // Once both are known to have a condition or both to lack one, the return below can
        // dereference t.where after testing s->where alone.
        if (s->table != t.table || s->columns != t.columns ||
            s->where.has_value() != t.where.has_value())
            return false;
        return !s->where || sameCondition(*s->where, *t.where);
    }
    const auto& s = std::get<sql::CreateTableStatement>(a);
    const auto& t = std::get<sql::CreateTableStatement>(b);
    if (s.table != t.table || s.columns.size() != t.columns.size())
        return false;
    for (qsizetype i = 0; i < s.columns.size(); ++i) {
        const store::ColumnDef& x = s.columns[i];
        const store::ColumnDef& y = t.columns[i];
        if (x.name != y.name || x.type != y.type || x.width != y.width || x.decimals != y.decimals)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The table and the plain evaluation

// Texts that make conditions interesting: equal prefixes, blanks, letter case, the pattern
// characters themselves, "ё" against "е", numbers and dates spelled as text.
const QStringList& textPool()
{
    // The longest entry has 10 characters, the width of NAME, so a name goes into the model uncut;
    // a longer one would have to be cut there as KOD is cut to 4. Choices are made with a single
    // input byte, so entries past the 256th would not be reached.
    static const QStringList pool = {
        QStringLiteral("Ёлка"),    QStringLiteral("елка"),
        QStringLiteral("ЕЛКА"),    QStringLiteral("ёлкА"),
        QStringLiteral("abc"),     QStringLiteral("ABC"),
        QStringLiteral("ab"),      QStringLiteral("ab%"),
        QStringLiteral("a_c"),     QString(),
        QStringLiteral("  ab"),    QStringLiteral("ab  "),
        QStringLiteral("100"),     QStringLiteral("1,5"),
        QStringLiteral("1.5"),     QStringLiteral("%"),
        QStringLiteral("_"),       QStringLiteral("ё"),
        QStringLiteral("Е"),       QStringLiteral("01.02.2024"),
        QStringLiteral("a b"),     QStringLiteral("ПРУЖИНА"),
        QStringLiteral("пружина"), QStringLiteral("'q'"),
    };
    return pool;
}

// The table's contents as the checks know them, kept apart from the engine. Row i is record i + 1
// of the file, deleted rows included, and the comparisons in evaluate depend on that numbering.
struct Model
{
    struct Row
    {
        QString name;              // NAME C(10), as stored
        QString kod;               // KOD C(4)
        std::optional<double> kol; // KOL N(7,2)
        std::optional<QDate> dat;  // DAT D
        bool deleted = false;
    };
    QList<Row> rows;
};

// A name's position is the field number used throughout: by encodeField in buildTable, by
// Reference::value, and by the tests f <= 1 for text and f == 3 for the date. Names are in
// capitals because Reference::field looks them up that way.
const QStringList kFields = {QStringLiteral("NAME"), QStringLiteral("KOD"), QStringLiteral("KOL"),
                             QStringLiteral("DAT")};

// The first date is the one the text pool spells as 01.02.2024, and the first two can also come
// out of operandFrom, so equality on DAT has a chance to hold.
QDate dateFrom(Input& in)
{
    static const QDate dates[] = {QDate(2024, 2, 1), QDate(2024, 2, 2), QDate(2023, 12, 31),
                                  QDate(2026, 1, 1), QDate(1999, 7, 15)};
    return dates[in.below(5)];
}

// A character field is padded with blanks to its width, so blanks at the end cannot be told from
// padding. Leading ones count: "ab  " becomes "ab", while "  ab" stays as it is.
QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

// Writes 4 to 31 rows to the scratch file and returns the same rows as a model. Where the input
// has run out each choice is 0, so the remaining rows have no KOL and no DAT and are marked
// deleted.
Model buildTable(Input& in, const store::TextFormat& format)
{
    Model model;
    const int n = 4 + in.below(28);
    for (int i = 0; i < n; ++i) {
        Model::Row row;
        row.name = withoutTrailingBlanks(textPool()[in.below(int(textPool().size()))]);
        row.kod = withoutTrailingBlanks(textPool()[in.below(int(textPool().size()))].left(4));
        if (in.below(6) != 0)
            row.kol = double(in.below(2000) - 500) / (in.below(2) ? 100.0 : 1.0);
        if (in.below(4) != 0)
            row.dat = dateFrom(in);
        row.deleted = in.below(8) == 0;
        model.rows.append(row);
    }
    // The previous input's table is still at this path and has to go before the new one is
    // created.
    QFile::remove(tablePath());
    store::DbfTable::create(tablePath(), {{QStringLiteral("NAME"), 'C', 10, 0},
                                          {QStringLiteral("KOD"), 'C', 4, 0},
                                          {QStringLiteral("KOL"), 'N', 7, 2},
                                          {QStringLiteral("DAT"), 'D', 8, 0}});
    store::DbfTable table(tablePath());
    store::TableWriteLock lock = table.lockForWriting();
    for (const Model::Row& row : model.rows) {
        QByteArray record = table.blankRecord();
        table.encodeField(record, 0, store::Value::text(row.name), format);
        table.encodeField(record, 1, store::Value::text(row.kod), format);
        table.encodeField(record, 2, row.kol ? store::Value::number(*row.kol) : store::Value(),
                          format);
        table.encodeField(record, 3, row.dat ? store::Value::date(*row.dat) : store::Value(),
                          format);
        // The first byte of a DBF record is its deletion mark. The record is appended all the
        // same, so record numbers stay in step with the model's rows.
        if (row.deleted)
            record[0] = '*';
        table.appendRecord(record);
    }
    // Released before the return, so the query and the filter in evaluate open the table with no
    // write lock held on it.
    lock.release();
    return model;
}

// Thrown by Reference when the engine is expected to refuse the statement. It carries nothing, as
// evaluate needs only the fact.
struct Refused
{};

// Text with a character outside Windows-1251 cannot be stored in the table, so the evaluation lets
// it match no record, whether it is compared with = or used as a pattern.
bool encodable(const QString& text)
{
    return store::encodeExactly(text, store::CodePage::Windows1251).has_value();
}

// Both letters ё and Ё become Е, so "Ёлка" and "елка" both fold to "ЕЛКА". A letter whose capital
// is outside the code page stays as it is: the capital of the micro sign is a Greek letter. One
// character gives one character, which keeps '_' in a pattern lined up with the text.
QString folded(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QChar(0x0451) || c == QChar(0x0401)) {
            out += QChar(0x0415);
            continue;
        }
        const QChar upper = c.toUpper();
        out += encodable(QString(upper)) ? upper : c;
    }
    return out;
}

// Fills a table row by row, one row per character of the text, keeping two rows at a time. For
// "abc" and "a%" the rows are 1 0 0, then 0 1 1, 0 0 1 and 0 0 1; the last entry says the whole
// text matches the whole pattern. There is no backtracking, so a pattern full of '%' costs no more
// than another of its length.
bool likeMatches(const QString& text, const QString& pattern)
{
    // matched[j]: the text's first i characters match the pattern's first j.
    const qsizetype n = text.size(), m = pattern.size();
    std::vector<char> matched(size_t(m + 1), 0), next(size_t(m + 1), 0);
    matched[0] = 1;
    // The row for an empty text: only a pattern beginning made up wholly of '%' matches it.
    for (qsizetype j = 1; j <= m; ++j)
        matched[j] = matched[j - 1] && pattern[j - 1] == QLatin1Char('%');
    for (qsizetype i = 1; i <= n; ++i) {
        next[0] = 0;
        for (qsizetype j = 1; j <= m; ++j) {
            const QChar p = pattern[j - 1];
            // A '%' either stands for nothing, which leaves the pattern before it to match the
            // same text, or takes in this character as well and stays open for more.
            if (p == QLatin1Char('%'))
                next[j] = next[j - 1] || matched[j];
            else
                next[j] = matched[j - 1] && (p == QLatin1Char('_') || p == text[i - 1]);
        }
        std::swap(matched, next);
    }
    return matched[m];
}

// The plain evaluation the engine is measured against. It only refers to the parameters and the
// format, so both must outlive it. check has to pass on a condition before eval is called with it,
// since eval dereferences the converted range bounds without testing them.
struct Reference
{
    const sql::Parameters& parameters;
    const store::TextFormat& format;

    store::Value operand(const sql::Operand& o) const
    {
        switch (o.kind) {
        case sql::Operand::Kind::Text:
            return store::Value::text(o.text);
        case sql::Operand::Kind::Number:
            return store::Value::number(o.number);
        case sql::Operand::Kind::Parameter: {
            // Parameter names are matched without regard to letter case, which works because
            // parametersFrom stores its keys in capitals.
            const auto it = parameters.constFind(o.text.toUpper());
            if (it == parameters.constEnd())
                throw Refused();
            return it.value();
        }
        }
        return {};
    }

    static int field(const QString& name)
    {
        const int f = int(kFields.indexOf(name.toUpper()));
        if (f < 0)
            throw Refused();
        return f;
    }

    // What the engine refuses before it reads a record.
    void check(const sql::Condition& c) const
    {
        // Every branch is visited, although eval stops at the first false one: an unknown field
        // later in an AND must be refused whatever the records hold, even when no record is left
        // to test.
        for (const sql::Condition& child : c.children)
            check(child);
        if (c.kind == sql::Condition::Kind::And)
            return;
        const int f = field(c.field);
        const store::Value v = operand(c.operand);
        // Only the range operators demand a bound that converts. DAT takes a date and the other
        // fields a number, the text fields NAME and KOD included. With = or LIKE an operand that
        // does not convert merely fails to match.
        if (c.op == sql::CompareOp::GreaterEqual || c.op == sql::CompareOp::LessEqual) {
            if (f == 3 ? !store::tryToDate(v, format) : !store::tryToNumber(v, format))
                throw Refused();
        }
    }

    static store::Value value(const Model::Row& row, int f)
    {
        switch (f) {
        case 0:
            return store::Value::text(row.name);
        case 1:
            return store::Value::text(row.kod);
        case 2:
            return row.kol ? store::Value::number(*row.kol) : store::Value();
        default:
            return row.dat ? store::Value::date(*row.dat) : store::Value();
        }
    }

    bool eval(const sql::Condition& c, const Model::Row& row) const
    {
        if (c.kind == sql::Condition::Kind::And) {
            for (const sql::Condition& child : c.children) {
                if (!eval(child, row))
                    return false;
            }
            return true;
        }
        const int f = field(c.field);
        const bool text = f <= 1;
        const store::Value v = value(row, f);
        const store::Value o = operand(c.operand);
        switch (c.op) {
        // Two nulls are equal and a null equals nothing else. After that the operand's kind
        // decides which side is converted: a text operand is read as the field's type, while a
        // number or date operand makes a text field be read as that type.
        case sql::CompareOp::Equal:
            if (o.isNull() || v.isNull())
                return o.isNull() && v.isNull();
            if (o.kind() == store::Value::Kind::Text) {
                if (text)
                    return encodable(withoutTrailingBlanks(o.textValue())) &&
                           withoutTrailingBlanks(v.textValue()) ==
                               withoutTrailingBlanks(o.textValue());
                if (f == 2) {
                    const auto x = store::tryToNumber(o, format);
                    return x && *x == v.numberValue();
                }
                const auto d = store::tryToDate(o, format);
                return d && *d == v.dateValue();
            }
            if (text) {
                if (o.kind() == store::Value::Kind::Number) {
                    const auto x = store::tryToNumber(v, format);
                    return x && *x == o.numberValue();
                }
                if (o.kind() == store::Value::Kind::Date) {
                    const auto d = store::tryToDate(v, format);
                    return d && *d == o.dateValue();
                }
                return false;
            }
            // KOL or DAT against an operand that is not text: no conversion takes place, so a
            // number is not equal to a date.
            return v.kind() == o.kind() && v == o;
        case sql::CompareOp::Like:
        case sql::CompareOp::FoldedLike: {
            if (o.isNull() || v.isNull())
                return false;
            // A number or date operand serves as a pattern in its text form, as the format writes
            // it.
            const auto pattern = store::tryToText(o, format);
            if (!pattern || !encodable(*pattern))
                return false;
            // Blanks are cut from the stored text but not from the pattern, so a pattern ending in
            // a blank does not match "ab". A field left empty passes no pattern, not even '%',
            // which likeMatches by itself would accept.
            const QString subject = withoutTrailingBlanks(*store::tryToText(v, format));
            if (subject.isEmpty())
                return false;
            if (c.op == sql::CompareOp::Like)
                return likeMatches(subject, *pattern);
            return likeMatches(folded(subject), folded(*pattern));
        }
        case sql::CompareOp::GreaterEqual:
        case sql::CompareOp::LessEqual: {
            const bool atLeast = c.op == sql::CompareOp::GreaterEqual;
            if (f == 3) {
                // check has already shown that the bound converts. A record without a date fails
                // both >= and <=.
                const QDate bound = *store::tryToDate(o, format);
                return row.dat && (atLeast ? *row.dat >= bound : *row.dat <= bound);
            }
            const double bound = *store::tryToNumber(o, format);
            // Text fields are compared by the number they spell; a null, or a text that spells
            // none, is outside any range.
            const auto x = v.isNull() ? std::nullopt : store::tryToNumber(v, format);
            return x && (atLeast ? *x >= bound : *x <= bound);
        }
        }
        return false;
    }
};

// ---------------------------------------------------------------------------------------------
// The grammar

QString patternFrom(Input& in)
{
    // Starting from a text of the pool gives the pattern a fair chance to match some record, which
    // random characters would hardly ever have.
    QString base = textPool()[in.below(int(textPool().size()))];
    if (!base.isEmpty() && in.below(2)) {
        const int from = in.below(int(base.size()));
        // The length is chosen from what is left after the start: in a text of 4 characters with
        // the start at 1 it is 1 to 3, so the piece is not empty and does not run past the end.
        base = base.mid(from, 1 + in.below(int(base.size()) - from));
    }
    QString out;
    for (const QChar c : base) {
        const int pick = in.below(8);
        // A character is replaced by '_', gets a '%' in front of it, or stays. When the whole text
        // was taken, the pattern still matches that text after any of these.
        out += pick == 0 ? QStringLiteral("_") : pick == 1 ? QStringLiteral("%") + c : QString(c);
    }
    if (in.below(2))
        out.prepend(QLatin1Char('%'));
    if (in.below(2))
        out.append(QLatin1Char('%'));
    return out;
}

// Two of the six choices fall to the default, so parameters come up twice as often as any other
// single form. Whole numbers and hundredths both occur: -500 is written as -500 or as -5.00.
QString operandFrom(Input& in)
{
    switch (in.below(6)) {
    case 0:
        return quoted(textPool()[in.below(int(textPool().size()))]);
    case 1:
        return quoted(patternFrom(in));
    case 2: {
        const int k = in.below(2000) - 500;
        return in.below(2) ? QString::number(k) : QString::number(k / 100.0, 'f', 2);
    }
    case 3:
        return QStringLiteral("'%1.%2.20%3'").arg(1 + in.below(3)).arg(2).arg(23 + in.below(4));
    default:
        return QStringLiteral(":P%1").arg(1 + in.below(4)); // P4 is never given a value
    }
}

QString conditionFrom(Input& in, int depth)
{
    // From depth 3 on only a plain comparison can be chosen, which ends the recursion. An input
    // that has run out also picks 0, so short inputs still give a complete condition.
    const int pick = in.below(depth > 2 ? 1 : 4);
    if (pick == 1 || pick == 2) {
        QStringList parts;
        const int n = 2 + in.below(2);
        for (int i = 0; i < n; ++i)
            parts.append(conditionFrom(in, depth + 1));
        const QString joined =
            parts.join(in.below(2) ? QStringLiteral(" AND ") : QStringLiteral(" and "));
        // Both forms are needed: without parentheses the parts run on into an enclosing AND, with
        // them they make a nested one.
        return pick == 2 ? QLatin1Char('(') + joined + QLatin1Char(')') : joined;
    }
    if (pick == 3)
        return QLatin1Char('(') + conditionFrom(in, depth + 1) + QLatin1Char(')');
    // Mixed letter case tests that names and keywords are found regardless of it, and NOPE is the
    // field the table lacks, there to bring about a refusal.
    static const char* const fields[] = {"NAME", "name", "KOD", "KOL", "Kol", "DAT", "NOPE"};
    static const char* const ops[] = {"=", "LIKE", "ILIKE", ">=", "<=", "like", "="};
    const int f = in.below(7);
    const int op = in.below(7);
    return QLatin1String(fields[f]) + QLatin1Char(' ') + QLatin1String(ops[op]) + QLatin1Char(' ') +
           operandFrom(in);
}

QString statementFrom(Input& in)
{
    static const char* const columns[] = {"*", "*", "NAME, KOL", "kod", "DAT, NAME, KOD"};
    // Both values are passed in one call of arg, which substitutes them in a single pass, so a '%'
    // followed by a digit in the path would not be taken for a placeholder.
    QString text = QStringLiteral("SELECT %1 FROM %2")
                       .arg(QLatin1String(columns[in.below(5)]), quoted(tablePath()));
    if (in.below(8) != 0)
        text += QStringLiteral(" WHERE ") + conditionFrom(in, 0);
    return text;
}

sql::Parameters parametersFrom(Input& in)
{
    sql::Parameters params;
    for (int i = 1; i <= 3; ++i) {
        store::Value v;
        switch (in.below(4)) {
        case 0:
            v = store::Value::text(textPool()[in.below(int(textPool().size()))]);
            break;
        case 1:
            v = store::Value::text(patternFrom(in));
            break;
        case 2:
            v = store::Value::number(double(in.below(2000) - 500) / 100.0);
            break;
        default:
            v = store::Value::date(dateFrom(in));
        }
        params.insert(QStringLiteral("P%1").arg(i), v);
    }
    return params;
}

// Works out the expected answer first, from the model alone, then runs the statement through
// TQuery and, if it has a condition, through sql::Filter. The table's bytes are taken from the
// input before the parameters'; changing that order changes what a kept input means.
void evaluate(const sql::SelectStatement& select, const QString& text, Input& in)
{
    const store::TextFormat format = store::TextFormat::russian(2026);
    const Model model = buildTable(in, format);
    const sql::Parameters params = parametersFrom(in);
    const Reference reference{params, format};

    bool refused = false;
    QList<int> expected;
    QStringList columns;
    try {
        // The statement may spell a column in any letter case; the name from kFields is what the
        // result is expected to show, so kod becomes KOD.
        for (const QString& column : select.columns)
            columns.append(kFields[Reference::field(column)]);
        // Checked before the rows, because a table whose rows are all deleted would otherwise
        // never reach the part that must be refused.
        if (select.where)
            reference.check(*select.where);
        for (int i = 0; i < model.rows.size(); ++i) {
            if (!model.rows[i].deleted &&
                (!select.where || reference.eval(*select.where, model.rows[i])))
                expected.append(i);
        }
    } catch (const Refused&) {
        refused = true;
    }

    store::TQuery query(store::Environment{QString(), format});
    query.SQL.Add(text);
    // The parameters have to be set before Open, which runs the statement.
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        query.SetParam(it.key(), it.value());
    try {
        query.Open();
    } catch (const store::Error&) {
        // A refusal is right only if the reference refused as well; then there is no result to
        // compare.
        if (!refused)
            finding("a statement the table can answer was refused");
        return;
    }
    if (refused)
        finding("a statement naming what the table lacks was answered");
    // An empty column list stands for '*', which shows every field in the table's order.
    if (columns.isEmpty())
        columns = kFields;
    if (query.fieldNames() != columns)
        finding("the result's columns are not the statement's");
    if (query.RecordCount() != expected.size())
        finding("the statement kept another number of records than its condition passes");
    // The counts agree by now, so each expected row has a record in the result. Records there are
    // numbered from 1, hence r + 1.
    for (int r = 0; r < expected.size(); ++r) {
        const Model::Row& row = model.rows[expected[r]];
        for (const QString& column : columns) {
            store::Value shown = query.valueAt(r + 1, column);
            // The model's texts have no blanks at their end, so padding in the shown value must
            // not count as a difference.
            if (shown.kind() == store::Value::Kind::Text)
                shown = store::Value::text(withoutTrailingBlanks(shown.textValue()));
            if (!(shown == Reference::value(row, int(kFields.indexOf(column)))))
                finding("the statement kept other records than its condition passes");
        }
    }
    // The same condition over a table read whole, as the table reader's filter does it.
    if (select.where) {
        store::DbfTable table(tablePath());
        const sql::Filter filter(*select.where, table, QStringLiteral("KACZCH.DBF"), params,
                                 format);
        const QList<qint64> recnos = sql::selectRecords(table, &filter);
        QList<qint64> wanted;
        // Model rows count from 0 and record numbers from 1. The lists are compared in order, so
        // the filter must return its records ascending and leave out the deleted ones.
        for (int i : expected)
            wanted.append(i + 1);
        if (recnos != wanted)
            finding("the filter over a table read whole keeps other records than its condition");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    // The size is tested first, as an empty input has no byte to look at; it goes to the parser as
    // empty text.
    const bool generated = size > 0 && (data[0] & 1);
    QString text;
    if (generated) {
        in.byte();
        text = statementFrom(in);
    } else {
        // The reader is not moved on here, so for raw text the table and the parameters are later
        // built from the same bytes as the statement.
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    std::optional<sql::Statement> statement;
    try {
        statement = sql::parse(text);
    } catch (const store::StatementError&) {
        // Raw text may well be no statement, and its refusal ends the input quietly. Text from the
        // grammar is valid by construction, so there a refusal means that the grammar and the
        // parser disagree.
        if (generated)
            finding("a statement of the grammar was refused by the parser");
        return 0;
    }
    const QString printed = printStatement(*statement);
    try {
        // The printed text need not equal the original, as spacing, keyword case and redundant
        // parentheses may change; only the trees are compared.
        if (!sameStatement(sql::parse(printed), *statement))
            finding("a statement printed back parses to another tree");
    } catch (const store::StatementError&) {
        finding("a statement printed back no longer parses");
    }
    const auto* select = std::get_if<sql::SelectStatement>(&*statement);
    // A CREATE TABLE is checked by the round trip alone and is not run.
    if (!select)
        return 0;
    try {
        // Raw text names its own table: the statement is run on the generated one instead.
        evaluate(*select, generated ? text : printStatement(*statement, &tablePath()), in);
    } catch (const store::Error& e) {
        // Errors from Open are dealt with inside evaluate, so one caught here came from writing
        // the table, reading the result or the filter. Its text is printed first because finding
        // takes a fixed message and ends the process.
        std::fprintf(stderr, "sql_fuzz: %s\n", e.what());
        finding("the engine raised an error outside the statement's own refusal");
    }
    return 0;
}
