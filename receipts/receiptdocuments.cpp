/*
 * Builds two printable documents: a grid as it stands, and an acceptance act read from the tables.
 * For the act, acceptanceAct keeps a fixed order: receipt records are read into ActLine values,
 * priced from the waybill table, sorted, and only then numbered and summed. Both readers share one
 * query, so each copies what it needs and closes it before the next opens it. Sums of money are
 * added as whole hundredths in documents::Decimal, not as doubles. The grid document holds no copy
 * of its cells but reads them from the live grid.
 */
#include "receipts/receiptdocuments.h"

#include "documents/sumwords.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace receipts {

using store::Value;

namespace {

QString printedLine(const platform::Session& session)
{
    return QStringLiteral("Дата печати: ") + session.locale.todayText();
}

// A field's value as an exact decimal; none for Null or what is no number.
std::optional<documents::Decimal> decimalOf(const Value& value, const store::TextFormat& format)
{
    if (value.isNull())
        return std::nullopt;
    const std::optional<double> number = store::tryToNumber(value, format);
    if (!number)
        return std::nullopt;
    // The number goes through its text, written with the same format whose separator readDecimal
    // is then given.
    const std::optional<QString> text = store::tryToText(Value::number(*number), format);
    if (!text)
        return std::nullopt;
    return documents::readDecimal(*text, format.decimalSeparator);
}

QString textOf(const Value& value, const store::TextFormat& format)
{
    return value.isNull() ? QString() : store::toText(value, format);
}

// A waybill number as the key of its lines: the number it reads as, else its text.
QString waybillKey(const Value& value, const store::TextFormat& format)
{
    if (value.isNull())
        return {};
    // Fields that read as the same whole number get the same key, however they are written: "7"
    // and " 7 " are one waybill. A number that does not convert to a whole one falls through to
    // the trimmed text.
    if (const std::optional<double> number = store::tryToNumber(value, format)) {
        if (const std::optional<qint64> whole =
                store::tryToWholeNumber(Value::number(*number), format))
            return QString::number(*whole);
    }
    return textOf(value, format).trimmed();
}

// One receipt record of the act; order is where the record came in the receipt table.
struct ActLine
{
    // As stored but trimmed, for printing; waybillKey is what lines are matched and sorted by.
    QString waybill;
    QString waybillKey;
    QString product;
    std::optional<documents::Decimal> quantity;
    // Empty until priceActLines finds a price, and it stays empty when there is none.
    std::optional<documents::Decimal> price;
    int order = 0;
};

// The receipt records of the chosen date, workshop and storekeeper, without prices.
std::vector<ActLine> readActReceipts(store::TQuery& query1, const ActChoice& choice,
                                     const store::TextFormat& format)
{
    // The receipt save stores the workshop code as a number ("01" as "1"); the engine
    // compares a text field with a number as numbers.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[0-9]+\\s*$"));
    // Digits alone, with or without blanks around them, are bound as a number, so "01" becomes 1.
    // A code such as "2A" is bound as text exactly as typed.
    const Value workshop = wholeNumber.match(choice.workshop).hasMatch()
                               ? Value::number(choice.workshop.trimmed().toDouble())
                               : Value::text(choice.workshop);
    query1.Reopen(QStringLiteral("select NAKL, NCHTO, NKOL from ") + store::tables::receiptRef +
                      QStringLiteral(" where DOST = :dost and NKL = :nkl and CI = :ci"),
                  {{QStringLiteral("dost"), Value::date(choice.date)},
                   {QStringLiteral("nkl"), Value::number(choice.storekeeper)},
                   {QStringLiteral("ci"), workshop}});
    std::vector<ActLine> lines;
    for (; !query1.Eof(); query1.Next()) {
        const Value waybill = query1.FieldByName(QStringLiteral("NAKL"));
        // A record whose quantity is Null or no number still gets its line, with the quantity left
        // empty.
        lines.push_back({textOf(waybill, format).trimmed(), waybillKey(waybill, format),
                         textOf(query1.FieldByName(QStringLiteral("NCHTO")), format),
                         decimalOf(query1.FieldByName(QStringLiteral("NKOL")), format),
                         std::nullopt, int(lines.size())});
    }
    query1.Close();
    return lines;
}

// Gives each line the price of the waybill line of its waybill number and product, else of the
// product's first waybill line. The waybill lines are read once.
void priceActLines(store::TQuery& query1, std::vector<ActLine>& lines,
                   const store::TextFormat& format)
{
    QHash<QString, documents::Decimal> byWaybill;
    QHash<QString, documents::Decimal> byProduct;
    // The whole waybill table is read without a filter into two maps, so that each act line then
    // costs a look-up instead of a query of its own.
    query1.Reopen(QStringLiteral("select NAKL, NCHTO, OCN from ") + store::tables::waybillRef);
    for (; !query1.Eof(); query1.Next()) {
        // Rows without a readable price are passed over, so "first" below means the first row that
        // has one.
        const auto price = decimalOf(query1.FieldByName(QStringLiteral("OCN")), format);
        if (!price)
            continue;
        const QString product = textOf(query1.FieldByName(QStringLiteral("NCHTO")), format);
        // The zero character keeps the two parts apart: without it waybill "1" with product "2X"
        // and waybill "12" with product "X" would share the key "12X".
        const QString key =
            waybillKey(query1.FieldByName(QStringLiteral("NAKL")), format) + QChar(0) + product;
        // QHash::insert replaces an existing value, so without this test the last waybill line
        // would win instead of the first.
        if (!byWaybill.contains(key))
            byWaybill.insert(key, *price);
        if (!byProduct.contains(product))
            byProduct.insert(product, *price);
    }
    query1.Close();
    for (ActLine& line : lines) {
        // Must be put together exactly as in the loop above, or no line finds the price of its own
        // waybill.
        const QString key = line.waybillKey + QChar(0) + line.product;
        // Asked before value(), which returns a default Decimal for a missing key; that would pass
        // for a real price.
        if (byWaybill.contains(key))
            line.price = byWaybill.value(key);
        else if (byProduct.contains(line.product))
            line.price = byProduct.value(line.product);
    }
}

// Waybill numbers by value, then waybills that are no number by their text; lines of one
// waybill keep their order.
void sortByWaybillNumber(std::vector<ActLine>& lines)
{
    // The keys "10", "A-1", "9" come out as "9", "10", "A-1"; compared as text, "10" would stand
    // before "9".
    std::stable_sort(lines.begin(), lines.end(), [](const ActLine& a, const ActLine& b) {
        bool aNumber = false;
        bool bNumber = false;
        const qint64 x = a.waybillKey.toLongLong(&aNumber);
        const qint64 y = b.waybillKey.toLongLong(&bNumber);
        if (aNumber && bNumber && x != y)
            return x < y;
        // Just one of the two is a number, and it goes first. The empty key of a Null waybill is
        // no number, so it follows the numbers and leads the other texts.
        if (aNumber != bNumber)
            return aNumber;
        // Two equal numbers also end here and must give false both ways; stable_sort then leaves
        // them in the order they were read.
        return !aNumber && a.waybillKey < b.waybillKey;
    });
}

// The act's table: a row per line with its sum where it has a quantity and a price, the money
// of all the sums, and how many lines had none.
struct ActTable
{
    // Shared because the document's cell function outlives this struct and keeps the rows alive.
    std::shared_ptr<std::vector<QStringList>> rows = std::make_shared<std::vector<QStringList>>();
    // Counted in hundredths: 12.50 is 1250 units with 2 decimals.
    documents::Decimal money{0, 2};
    int unpriced = 0;
};

ActTable actTable(const std::vector<ActLine>& lines, QChar separator)
{
    ActTable table;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ActLine& line = lines[i];
        QString sum;
        if (line.quantity && line.price) {
            // Rounded per line before adding, so the total agrees with the printed sums: three
            // lines of 1 at 0.333 give 0.33 each and 0.99 together, not 1.00. With both sides at 2
            // decimals the units can be added directly.
            const documents::Decimal amount =
                documents::roundTo(documents::multiply(*line.quantity, *line.price), 2);
            table.money.units += amount.units;
            sum = documents::writeDecimal(amount, 2, separator);
        } else {
            ++table.unpriced;
        }
        // The cells follow the column order of actDocument. The price is written with two
        // decimals, while the sum was counted from the price as read.
        table.rows->push_back(
            {QString::number(i + 1), line.waybill, line.product,
             line.quantity
                 ? documents::writeDecimal(*line.quantity, line.quantity->decimals, separator)
                 : QString(),
             line.price ? documents::writeDecimal(*line.price, 2, separator) : QString(), sum});
    }
    return table;
}

documents::Document actDocument(const ActChoice& choice, const store::TextFormat& format,
                                const std::vector<ActLine>& lines)
{
    const QChar separator = format.decimalSeparator;
    const ActTable table = actTable(lines, separator);
    documents::Document act;
    act.title = QStringLiteral("Акт приёма-передачи готовой продукции");
    const QString date = choice.date.toString(format.shortDateFormat);
    act.headerLines = {
        QStringLiteral("от %1").arg(date),
        QStringLiteral("Сдал: цех-изготовитель %1").arg(choice.workshop.trimmed()),
        QStringLiteral("Принял: склад готовой продукции, кладовщик %1").arg(choice.storekeeperName),
    };
    act.fileStem = QStringLiteral("Акт приёма-передачи");
    act.format = format;
    // Order and number must match the cells actTable pushes, since a cell is found by its column
    // index alone.
    act.columns = {
        {QStringLiteral("№ п/п"), documents::Kind::Number, false},
        {QStringLiteral("№ накладной"), documents::Kind::Text, false},
        {QStringLiteral("Наименование ЧТО"), documents::Kind::Text, false},
        {QStringLiteral("Кол-во, шт"), documents::Kind::Number, true},
        {QStringLiteral("Цена, руб."), documents::Kind::Number, false, true},
        {QStringLiteral("Сумма, руб."), documents::Kind::Number, true, true},
    };
    act.rowCount = qsizetype(table.rows->size());
    // The captured pointer keeps the rows alive for as long as the function or a copy of it
    // exists. A column out of range gives an empty string, but the row is not checked and must be
    // below rowCount.
    act.cell = [rows = table.rows](qsizetype row, int column) {
        return (*rows)[size_t(row)].value(column);
    };
    if (table.unpriced > 0)
        act.extraTotals.push_back({QStringLiteral("Строк без цены (нет строки накладной)"),
                                   QString::number(table.unpriced)});
    // sumInWords gets the total in hundredths, so 12.50 is passed as 1250.
    act.closingLines = {
        QStringLiteral("Всего принято на сумму %1 руб. (%2)")
            .arg(documents::writeMoney(table.money, separator),
                 documents::sumInWords(table.money.units)),
        QString(),
        QStringLiteral("Сдал:      ______________________   /______________________/"),
        QString(),
        QStringLiteral("Принял:   ______________________   /%1/").arg(choice.storekeeperName),
    };
    return act;
}

} // namespace

documents::Kind columnKind(int column)
{
    switch (column) {
    case ColWaybill:
    case ColOutstanding:
    case ColAccepted:
    case ColStorekeeper:
    case ColAmount:
        return documents::Kind::Number;
    case ColDate:
        return documents::Kind::Date;
    default:
        return documents::Kind::Text;
    }
}

// Follows columnKind, so changing a column's kind there changes its sort kind as well.
documents::SortKind sortKind(int column)
{
    return documents::sortKindOf(columnKind(column));
}

documents::Document gridDocument(const platform::TextGrid& grid, bool acceptedView,
                                 const QString& listed, const QString& storekeeper,
                                 const platform::Session& session)
{
    documents::Document document;
    document.title = acceptedView ? QStringLiteral("Принятая готовая продукция")
                                  : QStringLiteral("Сдача готовой продукции по накладным");
    if (!listed.isEmpty())
        document.headerLines.append(listed);
    if (!acceptedView && !storekeeper.isEmpty())
        document.headerLines.append(QStringLiteral("Кладовщик: ") + storekeeper);
    document.headerLines.append(printedLine(session));
    document.fileStem = acceptedView ? QStringLiteral("Принято") : QStringLiteral("Приход");
    document.format = session.locale.textFormat();
    const int first = grid.fixedRows();
    for (int c = 0; c < grid.columnCount(); ++c) {
        // ColAmount is not summed here because its values repeat on the rows of a product; its
        // total is counted separately below.
        const bool summed = c == ColAccepted || (!acceptedView && c == ColOutstanding);
        document.columns.push_back(
            {first > 0 ? grid.cell(c, 0) : QString(), columnKind(c), summed, c == ColAmount});
    }
    document.rowCount = grid.rowCount() - first;
    // The document refers to the grid itself, so the grid must outlive it, and later changes to
    // the cells show in it.
    const platform::TextGrid* source = &grid;
    // Document row 0 is the first row below the fixed ones: with one fixed row it reads grid row
    // 1.
    document.cell = [source, first](qsizetype row, int column) {
        return source->cell(column, first + int(row));
    };

    if (acceptedView && grid.columnCount() > ColAmount) {
        // Every row of a product shows the money of all its receipts: counted once a product.
        const QChar separator = document.format.decimalSeparator;
        // With product A showing 100.00 on two rows and B showing 50.00 on one, the total is
        // 150.00, not 250.00. The last readable amount of a product stands for it.
        QHash<QString, documents::Decimal> byProduct;
        for (qsizetype r = 0; r < document.rowCount; ++r) {
            // Goes through the cell function set above, which must therefore be assigned first. An
            // amount that does not read is skipped and leaves an earlier one in place.
            const auto amount = documents::readDecimal(document.cell(r, ColAmount), separator);
            if (amount)
                byProduct.insert(document.cell(r, ColName), documents::roundTo(*amount, 2));
        }
        documents::Decimal total{0, 2};
        for (const documents::Decimal& amount : std::as_const(byProduct))
            total.units += amount.units;
        document.extraTotals.push_back(
            {QStringLiteral("Сумма прихода по изделиям"), documents::writeMoney(total, separator)});
    }
    return document;
}

QString storekeeperName(const QString& entry)
{
    // Anchored at the start, so an entry without a leading number and dot is only trimmed.
    static const QRegularExpression number(QStringLiteral("^\\s*\\d+\\.\\s*"));
    return QString(entry).remove(number).trimmed();
}

documents::Document acceptanceAct(store::TQuery& query1, const ActChoice& choice,
                                  const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    std::vector<ActLine> lines;
    // Closed first, so that query1 is left closed even when there is no receipt table and neither
    // reader runs.
    query1.Close();
    if (receiptTableExists(session.programFolder))
        lines = readActReceipts(query1, choice, format);
    // Without lines the waybill table is not read at all.
    if (!lines.empty())
        priceActLines(query1, lines, format);
    // Must come before actDocument, which numbers the rows by their place in the list.
    sortByWaybillNumber(lines);
    return actDocument(choice, format, lines);
}

} // namespace receipts
