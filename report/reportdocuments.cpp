/*
 * Turns the balance grid and the card model into documents for printing and saving: title, header
 * lines, typed columns and a cell callback. The callbacks keep a pointer to their source and read
 * it when called, so the grid or model must outlive the document, while the row count is taken
 * once, at building. The balance document also gets a money total, computed through its own
 * callback.
 */
#include "report/reportdocuments.h"

#include "platform/session.h"
#include "platform/textgrid.h"

#include <QAbstractItemModel>

namespace report {

namespace {

// Zero-based grid columns. The column kinds and the money total both rely on them, so they must
// follow the order in which the grid is filled.
constexpr int priceColumn = 6;
constexpr int quantityColumn = 11;

QString printedLine(const platform::Session& session)
{
    return QStringLiteral("Дата печати: ") + session.locale.todayText();
}

} // namespace

documents::Kind balanceColumnKind(int column)
{
    switch (column) {
    case 2:
        return documents::Kind::Date;
    case priceColumn:
    case 7:
    case quantityColumn:
        return documents::Kind::Number;
    default:
        return documents::Kind::Text;
    }
}

documents::SortKind balanceSortKind(int column)
{
    return documents::sortKindOf(balanceColumnKind(column));
}

documents::Document balanceDocument(const platform::TextGrid& grid, const QString& storekeeper,
                                    const platform::Session& session)
{
    documents::Document document;
    document.title = QStringLiteral("Остатки по складу готовой продукции");
    document.headerLines.append(storekeeper.isEmpty()
                                    ? QStringLiteral("Все кладовщики")
                                    : QStringLiteral("Кладовщик: ") + storekeeper);
    document.headerLines.append(printedLine(session));
    document.fileStem = QStringLiteral("Остатки");
    document.format = session.locale.textFormat();
    // Fixed rows are headings, not records: with one of them and 11 grid rows, the document has 10
    // rows and its row 0 is grid row 1.
    const int first = grid.fixedRows();
    for (int c = 0; c < grid.columnCount(); ++c)
        document.columns.push_back({first > 0 ? grid.cell(c, 0) : QString(), balanceColumnKind(c),
                                    c == quantityColumn, c == priceColumn});
    document.rowCount = grid.rowCount() - first;
    const platform::TextGrid* source = &grid;
    document.cell = [source, first](qsizetype row, int column) {
        return source->cell(column, first + int(row));
    };

    // The balances at their prices, exactly in kopecks.
    const QChar separator = document.format.decimalSeparator;
    // Units are hundredths, so 12.50 is held as 1250 and the sum gathers no binary fractions.
    documents::Decimal value{0, 2};
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        const auto price = documents::readDecimal(document.cell(r, priceColumn), separator);
        const auto quantity = documents::readDecimal(document.cell(r, quantityColumn), separator);
        // A row whose price or quantity does not read as a number stays in the list but adds
        // nothing to the total.
        if (!price || !quantity)
            continue;
        // Each product is rounded before it is added: 3.33 × 1.1 = 3.663 adds 366 units, so two
        // such rows total 7.32, where rounding only the sum would give 7.33.
        value.units += documents::roundTo(documents::multiply(*price, *quantity), 2).units;
    }
    document.extraTotals.push_back(
        {QStringLiteral("Сумма остатков по ценам"), documents::writeMoney(value, separator)});
    return document;
}

documents::Document cardIndexDocument(const QAbstractItemModel& cards, const QString& storekeeper,
                                      const QString& search, const platform::Session& session)
{
    documents::Document document;
    document.title = QStringLiteral("Оглавление картотеки по складу ГП");
    // Unlike the balance report, an empty storekeeper adds no line here rather than standing for
    // all of them.
    if (!storekeeper.isEmpty())
        document.headerLines.append(QStringLiteral("Кладовщик: ") + storekeeper);
    if (!search.isEmpty())
        document.headerLines.append(search);
    document.headerLines.append(printedLine(session));
    document.fileStem = QStringLiteral("Оглавление");
    document.format = session.locale.textFormat();
    document.columns = {{QStringLiteral("№ карт."), documents::Kind::Text, false},
                        {QStringLiteral("Черт N – Наименование"), documents::Kind::Text, false}};
    document.rowCount = cards.rowCount();
    const QAbstractItemModel* source = &cards;
    document.cell = [source](qsizetype row, int column) {
        return source->data(source->index(int(row), column)).toString();
    };
    return document;
}

} // namespace report
