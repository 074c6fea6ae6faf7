#pragma once

#include <QString>

class QComboBox;

namespace platform {
class DialogServices;
class LocaleServices;
} // namespace platform
namespace store {
class TQuery;
}

namespace report {

// The storekeeper number of a storekeeper combo box: the position of the list entry its text
// names, plus one (1 to 5); 0 when the text names no entry.
int storekeeperNumber(const QComboBox& combo);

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
// deletes the record from the table file. Returns whether it was deleted. Nothing to delete
// (query closed or empty): nothing is asked.
bool deleteCurrentCard(store::TQuery& query, platform::DialogServices& dialogs);

} // namespace report
