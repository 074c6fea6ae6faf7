#include "balance/entrygrid.h"

#include "platform/locale.h"
#include "platform/textgrid.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"
#include "store/text.h"

#include <algorithm>
#include <memory>
#include <span>

namespace balance {

namespace {

const QString unitText = QStringLiteral("шт");

// The catalogue rows of a listing, produced when the grid shows them: name, unit and price
// from the result's records as they were when listed. A field that has no value (or one that
// does not turn into text) lists as an empty cell.
class CatalogueRows : public platform::RowSource
{
public:
    CatalogueRows(const store::TQuery& query, store::TextFormat format)
        : m_rows(query.resultRows()), m_name(query.resultField(QStringLiteral("NCHTO"))),
          m_price(query.resultField(QStringLiteral("OCN"))), m_format(std::move(format))
    {}

    qsizetype rowCount() const override { return m_rows->count(); }

    QString text(qsizetype row, int column) const override
    {
        switch (column) {
        case NameColumn:
            return fieldText(row, m_name);
        case UnitColumn:
            return unitText;
        case PriceColumn:
            return fieldText(row, m_price);
        default:
            return {};
        }
    }

private:
    QString fieldText(qsizetype row, int field) const
    {
        const store::Value value = m_rows->table().fieldValue(m_rows->record(int(row)), field);
        return store::tryToText(value, m_format).value_or(QString());
    }

    std::shared_ptr<const store::ResultRows> m_rows;
    int m_name;
    int m_price;
    store::TextFormat m_format;
};

// Day or month as the short date format writes it: two digits for "dd"/"MM", else without a
// leading zero, which the mask holds as a leading blank.
QString datePart(int number, bool twoDigits)
{
    if (twoDigits)
        return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char(' '));
}

} // namespace

QString selectCatalogue(const QString& catalogTableRef)
{
    return QStringLiteral("Select * from ") + catalogTableRef;
}

void listCatalogue(const store::TQuery& query, platform::TextGrid& grid, bool clearEntered,
                   const store::TextFormat& format)
{
    const int count = query.RecordCount();
    if (count == 0) {
        grid.setRowCount(1);
        return;
    }
    // The fields are found before the grid changes: a result without them leaves the grid as
    // it was.
    auto rows = std::make_shared<CatalogueRows>(query, format);
    static constexpr int entered[] = {CardColumn, QuantityColumn, StorekeeperColumn};
    grid.setBodySource(std::move(rows), clearEntered ? std::span<const int>() : entered);
}

void listWholeCatalogue(store::TQuery& query, const QString& catalogTableRef,
                        platform::TextGrid& grid, const store::TextFormat& format)
{
    query.Reopen(selectCatalogue(catalogTableRef));
    listCatalogue(query, grid, true, format);
}

bool findCatalogue(store::TQuery& query, const QString& catalogTableRef, const QString& text)
{
    // The text typed is a bound value of the statement, never part of its text.
    query.Reopen(selectCatalogue(catalogTableRef) + QStringLiteral(" where NCHTO ilike :PATTERN"),
                 {{QStringLiteral("PATTERN"),
                   store::Value::text(QLatin1Char('%') + text + QLatin1Char('%'))}});
    return query.RecordCount() > 0;
}

bool searchCatalogue(store::TQuery& query, const QString& catalogTableRef, const QString& text,
                     const platform::LocaleServices& locale, platform::TextGrid& grid)
{
    if (!findCatalogue(query, catalogTableRef, text))
        return false;
    listCatalogue(query, grid, true, locale.textFormat());
    return true;
}

TypedEntries::TypedEntries(platform::TextGrid& grid) : m_grid(grid)
{
    const platform::TextGridModel* model = grid.gridModel();
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Only the name, unit and price columns lie between the entries.
                if (topLeft.column() > CardColumn && bottomRight.column() < QuantityColumn)
                    return;
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                    m_written.insert(row + m_grid.fixedRows());
            });
    // A listing puts other products in the rows: what was stored of a row no longer belongs to
    // it, and the rows whose entries it cleared hold nothing typed.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_stored.clear();
        m_written.removeIf([this](int row) { return entriesOf(row).isEmpty(); });
    });
}

void TypedEntries::stored(int row)
{
    m_stored.insert(row, entriesOf(row));
}

bool TypedEntries::any() const
{
    return std::any_of(m_written.cbegin(), m_written.cend(),
                       [this](int row) { return typed(row); });
}

TypedEntries::Entries TypedEntries::entriesOf(int row) const
{
    return {m_grid.cell(CardColumn, row), m_grid.cell(QuantityColumn, row),
            m_grid.cell(StorekeeperColumn, row)};
}

bool TypedEntries::typed(int row) const
{
    const Entries entries = entriesOf(row);
    if (entries.isEmpty())
        return false;
    const auto stored = m_stored.constFind(row);
    return stored == m_stored.constEnd() || *stored != entries;
}

QString balanceDateText(QDate date, const QString& shortDateFormat, QChar separator)
{
    const QString year = QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
    const QString day = datePart(date.day(), shortDateFormat.contains(QStringLiteral("dd")));
    const QString month = datePart(date.month(), shortDateFormat.contains(QStringLiteral("MM")));
    // Day and month in the order the date is read back in.
    const bool monthFirst =
        shortDateFormat.indexOf(QLatin1Char('M')) < shortDateFormat.indexOf(QLatin1Char('d'));
    return (monthFirst ? month + separator + day : day + separator + month) + separator + year;
}

bool isEntryGridKey(QChar key)
{
    return key == QChar(8) || key == QChar(13) ||
           (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
}

} // namespace balance
