#pragma once

// The main window's entry grid: the catalogue listing, the search by name, and the placing of
// the two in-cell editors. The main window's handlers that drive them are in
// mainwindowhandlers.cpp.

#include "store/value.h"

#include <QChar>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>

namespace platform {
class LocaleServices;
class TextGrid;
} // namespace platform

namespace store {
class TQuery;
}

namespace balance {

// The entry grid's columns.
enum EntryColumn
{
    CardColumn = 0,
    NameColumn = 1,
    UnitColumn = 2,
    PriceColumn = 3,
    QuantityColumn = 4,
    StorekeeperColumn = 5,
};

inline constexpr int entryColumnCount = 6;
// What the name column leaves to the other five columns and the vertical scroll bar.
inline constexpr int nameColumnAllowance = 395;

// The statement that selects the whole catalogue.
QString selectCatalogue(const QString& catalogTableRef);

// Lists the open query's result into the grid, one row per record in result order: name, the
// unit "шт" and the price. The grid gets as many rows as the result has records (one at
// least). With clearEntered, the card number, quantity and storekeeper of every listed row are
// emptied; without, they keep what the grid held. A record without a name or price lists an
// empty cell there, so the rows always match the result.
void listCatalogue(const store::TQuery& query, platform::TextGrid& grid, bool clearEntered,
                   const store::TextFormat& format);

// Lists the whole catalogue again into the grid, the entered values cleared.
void listWholeCatalogue(store::TQuery& query, const QString& catalogTableRef,
                        platform::TextGrid& grid, const store::TextFormat& format);

// Finds the catalogue's names containing text whatever the letter case of either, "ё" and "е"
// alike, and leaves the query open on what was found; false when it finds nothing.
bool findCatalogue(store::TQuery& query, const QString& catalogTableRef, const QString& text);

// Searches as findCatalogue does. Lists what was found with the entered values cleared and
// returns true; when nothing is found the grid stays exactly as it was and the result is false.
bool searchCatalogue(store::TQuery& query, const QString& catalogTableRef, const QString& text,
                     const platform::LocaleServices& locale, platform::TextGrid& grid);

// The entries typed into the entry grid (card number, quantity, storekeeper) that the balance
// table does not hold: a row counts once one of its entries has been written since it was
// listed, unless all three are empty or are what the last save stored of that row. It watches
// the grid's cells, so asking costs the rows typed into, not the rows listed.
class TypedEntries : public QObject
{
public:
    explicit TypedEntries(platform::TextGrid& grid);

    // The balance table holds the row's entries as they are now (the save wrote them, or found
    // them stored already).
    void stored(int row);
    bool any() const;

private:
    struct Entries
    {
        QString card, quantity, storekeeper;
        bool operator==(const Entries&) const = default;
        bool isEmpty() const
        {
            return card.isEmpty() && quantity.isEmpty() && storekeeper.isEmpty();
        }
    };
    Entries entriesOf(int row) const;
    bool typed(int row) const;

    const platform::TextGrid& m_grid;
    QSet<int> m_written;          // rows with an entry written since they were listed
    QHash<int, Entries> m_stored; // what the last save stored of a row
};

// A date as the balance date field's mask "!99/99/00" holds it: day and month in the short
// date format's order and writing, a one-digit day or month with a leading blank, then the
// last two digits of the year.
QString balanceDateText(QDate date, const QString& shortDateFormat, QChar separator);

// Whether a character typed into the grid passes: Backspace, Enter and the digits.
bool isEntryGridKey(QChar key);

} // namespace balance
