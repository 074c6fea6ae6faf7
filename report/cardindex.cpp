#include "report/cardindex.h"

#include "platform/locale.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"

namespace report {

void searchCards(store::TQuery& query, CardSearch mode, const QString& text, int storekeeperNumber,
                 const platform::LocaleServices& locale)
{
    const QString select =
        QStringLiteral("Select NKART, NCHTO, NKL from ") + store::tables::balanceRef;
    const store::TQuery::Param storekeeper{QStringLiteral("NKL"),
                                           store::Value::text(QString::number(storekeeperNumber))};
    if (mode == CardSearch::ByCardNumber) {
        query.Reopen(select + QStringLiteral(" where (NKART = :NKART) and (NKL = :NKL)"),
                     {{QStringLiteral("NKART"), store::Value::text(text)}, storekeeper});
    } else {
        const QString pattern = QLatin1Char('%') + locale.toUpper(text) + QLatin1Char('%');
        query.Reopen(select + QStringLiteral(" where (NCHTO LIKE :NCHTO) and (NKL = :NKL)"),
                     {{QStringLiteral("NCHTO"), store::Value::text(pattern)}, storekeeper});
    }
}

namespace {

QString shownText(const store::TQuery& query, const QString& field)
{
    const store::Value value = query.FieldByName(field);
    return value.isNull() ? QString() : store::toText(value, query.environment().format);
}

} // namespace

std::optional<QString> deletionQuestion(const store::TQuery& query)
{
    if (!query.Active() || query.RecordCount() == 0 || query.RecNo() < 1)
        return std::nullopt;
    return QStringLiteral("Удалить карточку № %1 «%2»?")
        .arg(shownText(query, QStringLiteral("NKART")), shownText(query, QStringLiteral("NCHTO")));
}

void deleteCurrentCard(store::TQuery& query)
{
    // While the question waited, another program may have packed or sorted the balance table:
    // the card deleted is the one the question named, by its number, product and storekeeper,
    // wherever it now lies; when it is no longer there, nothing is deleted and the engine says so.
    query.SetKeyFields({QStringLiteral("NKART"), QStringLiteral("NCHTO"), QStringLiteral("NKL")});
    query.Delete();
}

} // namespace report
