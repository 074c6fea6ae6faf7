#pragma once

// The journal of changes as "Журнал изменений" lists it: JOURNAL.DBF of the program folder read
// once, its records kept as they were read and listed newest first, a filter chosen over the
// records themselves, and the cells of the rows shown produced when the grid paints them.

#include "documents/document.h"
#include "documents/gridsort.h"
#include "store/journal.h"

#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class LocaleServices;
class RowSource;
class TextGrid;
struct Session;
} // namespace platform
namespace store {
class ResultRows;
class TQuery;
} // namespace store

namespace report {

// One card of the balance table, whose history the card index asks for: its number and
// product as the table holds them.
struct JournalCard
{
    QString card;
    QString product;
};

// Which journal records the window lists. Every part left empty lets every record pass.
struct JournalFilter
{
    QDate from;          // the records of this day and later
    QDate to;            // and of this day and earlier
    int storekeeper = 0; // 1 to 5; 0: every storekeeper
    QString table;       // the table's file name
    std::optional<store::JournalOperation> operation;
    QString productText; // found anywhere in the product name in the locale's upper case
    // The records of that card's balance record alone: the balance table's records of its
    // product, under whichever card number each save gave it.
    std::optional<JournalCard> card;
};

// The list's fourteen columns: headings in row 0 and widths.
void setUpJournalGrid(platform::TextGrid& grid);
documents::Kind journalColumnKind(int column);
documents::SortKind journalSortKind(int column);

// What the window says in place of a count when the program folder holds no journal yet.
inline const QString emptyJournalText = QStringLiteral("Журнал изменений пока пуст.");

// The journal's records as they were read when the window opened.
class JournalRecords
{
public:
    // Reads JOURNAL.DBF of the program folder with query, in one pass of the engine; query is
    // closed afterwards, the records are kept. A journal that is not there yet reads as none
    // (exists() false); one that does not read raises the engine's error.
    static JournalRecords read(store::TQuery& query);

    bool exists() const { return m_rows != nullptr; }
    int count() const;

    // The records that pass filter, newest first (the last one in the file first), as their
    // positions in the file's live records.
    std::vector<int> select(const JournalFilter& filter,
                            const platform::LocaleServices& locale) const;

    // The rows of the selected records for the grid, their cells produced when shown: numbers
    // and dates as the program writes them, a blank field as an empty cell.
    std::shared_ptr<const platform::RowSource> rows(std::vector<int> selected,
                                                    const store::TextFormat& format) const;

private:
    std::shared_ptr<const store::ResultRows> m_rows;
};

// The journal list as the grid shows it (sorted or not): its title (which card, if one), what
// the filter let through, the date printed.
documents::Document journalDocument(const platform::TextGrid& grid, const QString& title,
                                    const QStringList& filterLines,
                                    const platform::Session& session);

} // namespace report
