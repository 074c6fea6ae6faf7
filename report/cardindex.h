#pragma once

#include <QString>

namespace platform {
class DialogServices;
class LocaleServices;
} // namespace platform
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
// by card number, the whole number exactly as typed; by name, the locale's upper case of text
// anywhere in the name. The text reaches the engine only as a bound value.
void searchCards(store::TQuery& query, CardSearch mode, const QString& text, int storekeeperNumber,
                 const platform::LocaleServices& locale);

// Asks whether to delete the query's current card, naming its number and product, and on OK
// deletes that card's record from the table file, even when another program has moved it
// meanwhile; a card no longer in the file is not deleted (RecordChangedError). Returns whether
// it was deleted. Nothing to delete (query closed or empty): nothing is asked.
bool deleteCurrentCard(store::TQuery& query, platform::DialogServices& dialogs);

} // namespace report
