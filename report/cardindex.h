#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace store {
class TQuery;
}

namespace report {

// What the card index says when a search is asked for with no storekeeper in its box.
inline const QString chooseStorekeeperMessage = QStringLiteral("Выберите сначала кладовщика");

enum class CardSearch
{
    ByCardNumber,
    ByName
};

// Closes query and opens it on the storekeeper's cards (NKART, NCHTO, NKL) that match text:
// by card number, the whole number exactly as typed; by name, text anywhere in the name
// whatever the letter case of either, "ё" and "е" alike. The text reaches the engine only as a
// bound value.
void searchCards(store::TQuery& query, CardSearch mode, const QString& text, int storekeeperNumber);

// The question the window asks before the query's current card is deleted, naming its number
// and product; none when there is nothing to delete (query closed or empty).
std::optional<QString> deletionQuestion(const store::TQuery& query);

// Deletes the record of the card that deletionQuestion named from the table file, even when
// another program has moved it since; a card no longer in the file is not deleted
// (RecordChangedError). The deletion is written under the balance table's lock and then the
// journal's, its journal record ("удалено", with the quantity the record held) appended first;
// createJournal makes the journal when it is missing. A journal that cannot be made, opened or
// written: JournalError, and the card stays.
void deleteCurrentCard(store::TQuery& query, const std::function<void()>& createJournal);

} // namespace report
