#pragma once

#include "store/dbftable.h"
#include "store/value.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// The statement dialect of the table engine:
//
//   SELECT * | column [, column ...] FROM table [WHERE condition]
//   CREATE TABLE table (column type [, column type ...])
//
// table: 'file name or path', "file name or path" or a bare word. condition: comparisons
// `field = value`, `field LIKE value`, `field ILIKE value`, `field >= value`, `field <= value`
// joined by AND, with parentheses; a value is a text literal ('...', '' for a quote), a number
// or a :name parameter. LIKE and = compare texts exactly, letter case included; ILIKE is the
// LIKE of the name searches, blind to letter case and to "ё" against "е" (store/text.h).
// Column types: CHARACTER(n), DATE, DECIMAL(p), DECIMAL(p,s). Keywords, field and parameter
// names are case-insensitive.
namespace store::sql {

enum class CompareOp
{
    Equal,
    Like,
    FoldedLike, // ILIKE
    GreaterEqual,
    LessEqual
};

struct Operand
{
    enum class Kind
    {
        Text,
        Number,
        Parameter
    };
    Kind kind = Kind::Text;
    QString text;      // the literal's text, or the parameter's name without ':'
    double number = 0; // Kind::Number
    int position = 0;  // 1-based, for messages
};

struct Condition
{
    enum class Kind
    {
        And,
        Compare
    };
    Kind kind = Kind::Compare;
    std::vector<Condition> children; // And: two or more
    QString field;                   // Compare: the field name as written
    int fieldPosition = 0;
    CompareOp op = CompareOp::Equal;
    Operand operand;
};

struct SelectStatement
{
    QString table;       // as named, quotes removed
    QStringList columns; // empty: all columns (*)
    QList<int> columnPositions;
    std::optional<Condition> where;
};

struct CreateTableStatement
{
    QString table;
    QList<ColumnDef> columns; // names upper-cased, DECIMAL already mapped to N width/decimals
};

using Statement = std::variant<SelectStatement, CreateTableStatement>;

// Raises the StatementError "Ошибка в запросе: " + what.
[[noreturn]] void refuseStatement(const QString& what);

// Parses one statement (a final ';' is allowed). A statement the dialect does not take:
// StatementError "Ошибка в запросе: ..." naming the word and its 1-based position.
Statement parse(const QString& text);

// The parameters of a statement by upper-cased name.
using Parameters = QHash<QString, Value>;

// A WHERE condition bound to one table and to the parameter values: it works on the raw record
// bytes so that a scan allocates nothing per record. Binding checks the field names
// (StatementError naming field and table) and the parameters (StatementError naming the one
// that has no value).
class Filter
{
public:
    Filter(const Condition& where, const DbfTable& table, const QString& tableName,
           const Parameters& parameters, const TextFormat& format);
    ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool matches(QByteArrayView record) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
};

// The live records of table that pass where (all of them without a condition), in file order.
QList<qint64> selectRecords(const DbfTable& table, const Filter* where);

// The live records of a table file that pass where, read from the file as it is now: their
// numbers in file order, and their bytes one after another in the same order.
struct Selection
{
    QList<qint64> recnos;
    QByteArray records;
};
// Streams the file (DbfTable::scan) and keeps only the records that pass, so that a statement
// which finds a few records of a large table never holds the rest.
Selection selectFromFile(const DbfTable& table, const Filter& where);

// A LIKE pattern over single-byte text: '%' any run, '_' one byte, everything else itself.
// Public for the benchmarks and the tests of the matcher alone.
class LikePattern
{
public:
    explicit LikePattern(QByteArray pattern);
    bool matches(QByteArrayView text) const;

private:
    struct Segment
    {
        QByteArray bytes;
        bool hasAny = false; // holds '_'
    };
    bool anchoredStart = true;
    bool anchoredEnd = true;
    std::vector<Segment> m_segments;
    qsizetype m_minLength = 0;
};

} // namespace store::sql
