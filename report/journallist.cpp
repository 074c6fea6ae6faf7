#include "report/journallist.h"

#include "platform/locale.h"
#include "platform/rowsource.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "store/codepage.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"
#include "store/text.h"

#include <array>
#include <cstring>

namespace report {

namespace {

struct Column
{
    const char* heading;
    int width;
    const char* field;
    documents::Kind kind;
};

using documents::Kind;
const std::array<Column, 14> columns = {{
    {"Дата", 64, "DATA", Kind::Date},
    {"Время", 56, "VREMYA", Kind::Text},
    {"Компьютер", 96, "KOMP", Kind::Text},
    {"Пользователь", 96, "POLZ", Kind::Text},
    {"Кладовщик", 66, "NKL", Kind::Text},
    {"Таблица", 64, "TABL", Kind::Text},
    {"Операция", 72, "OPER", Kind::Text},
    {"№ карт.", 48, "NKART", Kind::Text},
    {"№ накладной", 76, "NAKL", Kind::Text},
    {"Наименование", 240, "NCHTO", Kind::Text},
    {"Дата записи", 76, "DOST", Kind::Date},
    {"Было", 60, "KOLDO", Kind::Number},
    {"Стало", 60, "KOLPOSLE", Kind::Number},
    {"Причина", 240, "PRICH", Kind::Text},
}};

// The cells of the listed records, read from the records as they were read when the window
// opened, only for the rows the grid shows.
class JournalRows final : public platform::RowSource
{
public:
    JournalRows(std::shared_ptr<const store::ResultRows> rows, std::vector<int> selected,
                store::TextFormat format)
        : m_rows(std::move(rows)), m_selected(std::move(selected)), m_format(std::move(format))
    {
        for (size_t c = 0; c < columns.size(); ++c)
            m_fields[c] = m_rows->field(QString::fromLatin1(columns[c].field));
    }

    qsizetype rowCount() const override { return qsizetype(m_selected.size()); }

    QString text(qsizetype row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= int(columns.size()))
            return {};
        const int field = m_fields[size_t(column)];
        if (field < 0)
            return {};
        const store::DbfTable& table = m_rows->table();
        const QByteArrayView record = m_rows->record(m_selected[size_t(row)]);
        if (table.fields()[field].type == 'C')
            return table.fieldText(record, field);
        return store::tryToText(table.fieldValue(record, field), m_format).value_or(QString());
    }

private:
    std::shared_ptr<const store::ResultRows> m_rows;
    std::vector<int> m_selected;
    store::TextFormat m_format;
    std::array<int, columns.size()> m_fields{};
};

// One part of a filter, tried on the bytes of a record's field as the table holds them, so
// that choosing among a million records decodes none of them.
struct Condition
{
    enum class Test
    {
        Equal,    // the character field's value is wanted
        Contains, // the character field's value holds wanted
        From,     // the date field is wanted ("YYYYMMDD") or later
        To,       // or earlier
    };
    const store::FieldInfo* field = nullptr; // none: the journal lacks the field, nothing passes
    Test test = Test::Equal;
    std::optional<QByteArray> wanted; // none: no text of the code page, nothing passes
    // Contains as the name searches compare: letter case and ё against е do not count (wanted is
    // folded already).
    const store::FoldTable* fold = nullptr;

    bool passes(QByteArrayView record) const
    {
        if (!field || !wanted)
            return false;
        if (test == Test::From || test == Test::To) {
            if (field->width != 8)
                return false;
            const QByteArrayView date = record.sliced(field->offset + 1, 8);
            for (const char c : date) {
                if (c < '0' || c > '9')
                    return false; // a blank date is in no range
            }
            const int order = std::memcmp(date.data(), wanted->constData(), 8);
            return test == Test::From ? order >= 0 : order <= 0;
        }
        const QByteArrayView value = store::comparedFieldBytes(record, *field);
        if (fold) {
            char folded[256]; // a character field is at most 254 bytes wide
            return store::foldBytes(value.first(qMin<qsizetype>(value.size(), 256)), *fold, folded)
                .contains(*wanted);
        }
        return test == Test::Equal ? value == *wanted : value.contains(*wanted);
    }
};

} // namespace

void setUpJournalGrid(platform::TextGrid& grid)
{
    grid.setColumnCount(int(columns.size()));
    grid.setFixedRows(1);
    for (int c = 0; c < int(columns.size()); ++c) {
        grid.setColumnWidth(c, columns[c].width);
        grid.setCell(c, 0, QString::fromUtf8(columns[c].heading));
    }
}

documents::Kind journalColumnKind(int column)
{
    return column >= 0 && column < int(columns.size()) ? columns[size_t(column)].kind
                                                       : documents::Kind::Text;
}

documents::SortKind journalSortKind(int column)
{
    return documents::sortKindOf(journalColumnKind(column));
}

JournalRecords JournalRecords::read(store::TQuery& query)
{
    JournalRecords records;
    const QString folder = query.environment().programFolder;
    if (!store::tables::tableFileExists(folder, store::tables::journalFile))
        return records;
    query.Reopen(QStringLiteral("Select * from '") + store::tables::journalFile +
                 QLatin1Char('\''));
    records.m_rows = query.resultRows();
    query.Close();
    return records;
}

int JournalRecords::count() const
{
    return m_rows ? m_rows->count() : 0;
}

std::vector<int> JournalRecords::select(const JournalFilter& filter,
                                        const platform::LocaleServices& /*locale*/) const
{
    std::vector<int> selected;
    if (!m_rows)
        return selected;
    const store::DbfTable& table = m_rows->table();
    const store::CodePage page = table.codePage();
    std::vector<Condition> conditions;
    const auto add = [&](const char* field, Condition::Test test,
                         std::optional<QByteArray> wanted) {
        const int index = m_rows->field(QString::fromLatin1(field));
        conditions.push_back(
            {index < 0 ? nullptr : &table.fields()[index], test, std::move(wanted)});
    };
    const auto text = [&](const QString& value) {
        return store::encodeExactly(store::withoutTrailingBlanks(value).toString(), page);
    };
    const auto date = [](const QDate& day) {
        return day.toString(u"yyyyMMdd").toLatin1();
    };

    using Test = Condition::Test;
    if (filter.from.isValid())
        add("DATA", Test::From, date(filter.from));
    if (filter.to.isValid())
        add("DATA", Test::To, date(filter.to));
    if (filter.storekeeper > 0)
        add("NKL", Test::Equal, text(QString::number(filter.storekeeper)));
    if (!filter.table.isEmpty())
        add("TABL", Test::Equal, text(filter.table));
    if (filter.operation)
        add("OPER", Test::Equal, text(store::journalOperationText(*filter.operation)));
    if (!filter.productText.isEmpty()) {
        // As the name searches of the other windows find a name: whatever its letter case, ё as е.
        const store::FoldTable& fold = store::foldTable(page);
        std::optional<QByteArray> wanted = text(filter.productText);
        if (wanted) {
            QByteArray folded(wanted->size(), '\0');
            store::foldBytes(*wanted, fold, folded.data());
            wanted = folded;
        }
        add("NCHTO", Test::Contains, std::move(wanted));
        conditions.back().fold = &fold;
    }
    if (filter.card) {
        // A balance record is the record of its product: a card renumbered by a later save is
        // still the same record, and its history goes with it.
        add("TABL", Test::Equal, text(store::tables::balanceFile));
        add("NCHTO", Test::Equal, text(filter.card->product));
    }

    selected.reserve(size_t(m_rows->count()));
    for (int row = m_rows->count() - 1; row >= 0; --row) {
        const QByteArrayView record = m_rows->record(row);
        bool passes = true;
        for (const Condition& condition : conditions) {
            if (!condition.passes(record)) {
                passes = false;
                break;
            }
        }
        if (passes)
            selected.push_back(row);
    }
    return selected;
}

std::shared_ptr<const platform::RowSource>
JournalRecords::rows(std::vector<int> selected, const store::TextFormat& format) const
{
    if (!m_rows)
        return std::make_shared<platform::TextRows>();
    return std::make_shared<JournalRows>(m_rows, std::move(selected), format);
}

documents::Document journalDocument(const platform::TextGrid& grid, const QString& title,
                                    const QStringList& filterLines,
                                    const platform::Session& session)
{
    documents::Document document;
    document.title = title;
    document.headerLines = filterLines;
    document.headerLines.append(QStringLiteral("Дата печати: ") + session.locale.todayText());
    document.fileStem = QStringLiteral("Журнал изменений");
    document.format = session.locale.textFormat();
    const int first = grid.fixedRows();
    for (int c = 0; c < grid.columnCount(); ++c)
        document.columns.push_back(
            {first > 0 ? grid.cell(c, 0) : QString(), journalColumnKind(c), false});
    document.rowCount = grid.rowCount() - first;
    const platform::TextGrid* source = &grid;
    document.cell = [source, first](qsizetype row, int column) {
        return source->cell(column, first + int(row));
    };
    return document;
}

} // namespace report
