#include "receipts/receiptsave.h"

#include "platform/textgrid.h"
#include "receipts/tform5.h"
#include "receipts/worksheet.h"
#include "shell/tform1.h"
#include "store/conversions.h"
#include "store/errors.h"
#include "store/tables.h"

#include <QComboBox>
#include <map>
#include <optional>
#include <tuple>
#include <variant>

namespace receipts {

namespace {

// A worksheet row whose cells all read as the receipt record needs them.
struct CheckedRow
{
    QString waybill;
    QString product;
    QDate date;
    qint64 outstanding = 0;
    qint64 accepted = 0;
    double workshop = 0;
};

// Product, date and storekeeper: what makes a receipt record the one a row updates. The product
// is kept without its trailing blanks, since the engine's text equality does not count them.
using ReceiptKey = std::tuple<QString, qint64, double>;

// The row of the search result that a key leads to.
struct FoundRecord
{
    int recNo = 0;
};

std::optional<qint64> readWhole(const QString& text, const store::TextFormat& format)
{
    try {
        return store::toWholeNumber(store::Value::text(text), format);
    } catch (const store::ConversionError&) {
        return std::nullopt;
    }
}

std::optional<double> readNumber(const QString& text, const store::TextFormat& format)
{
    try {
        return store::toNumber(store::Value::text(text), format);
    } catch (const store::ConversionError&) {
        return std::nullopt;
    }
}

std::optional<QDate> readDate(const QString& text, const store::TextFormat& format)
{
    try {
        return store::toDate(store::Value::text(text), format);
    } catch (const store::ConversionError&) {
        return std::nullopt;
    }
}

// Checks every cell of a row that the record takes before anything of it is written. Returns the
// message for the storekeeper when a cell does not read.
std::variant<CheckedRow, QString> checkRow(const platform::TextGrid& grid, int row,
                                           const store::TextFormat& format)
{
    CheckedRow checked;
    checked.waybill = grid.cell(ColWaybill, row);
    checked.product = grid.cell(ColName, row);
    const auto refused = [&](const QString& what, int column, const QString& fault) {
        return QStringLiteral("Строка накладной № %1 «%2»: %3 «%4» %5")
            .arg(checked.waybill.trimmed(), checked.product.trimmed(), what, grid.cell(column, row),
                 fault);
    };
    const QString notWhole = QStringLiteral("не является целым числом");

    const auto date = readDate(grid.cell(ColDate, row), format);
    if (!date)
        return refused(QStringLiteral("дата"), ColDate, QStringLiteral("не является датой"));
    const auto outstanding = readWhole(grid.cell(ColOutstanding, row), format);
    if (!outstanding)
        return refused(QStringLiteral("сдаваемое количество"), ColOutstanding, notWhole);
    const auto accepted = readWhole(grid.cell(ColAccepted, row), format);
    if (!accepted)
        return refused(QStringLiteral("принятое количество"), ColAccepted, notWhole);
    const auto workshop = readNumber(grid.cell(ColWorkshop, row), format);
    if (!workshop)
        return refused(QStringLiteral("код цеха"), ColWorkshop,
                       QStringLiteral("не является числом"));

    checked.date = *date;
    checked.outstanding = *outstanding;
    checked.accepted = *accepted;
    checked.workshop = *workshop;
    return checked;
}

// The key of a stored record; none for a record whose product, date or storekeeper is of a kind
// that no worksheet row can equal (a blank date or storekeeper).
std::optional<ReceiptKey> keyOf(const store::Value& product, const store::Value& date,
                                const store::Value& storekeeper, const store::TextFormat& format)
{
    if (product.kind() != store::Value::Kind::Text || date.kind() != store::Value::Kind::Date ||
        storekeeper.kind() != store::Value::Kind::Number)
        return std::nullopt;
    return ReceiptKey{store::toText(product, format), date.dateValue().toJulianDay(),
                      storekeeper.numberValue()};
}

// One pass over rows from..RecordCount() of the search result: every key leads to its last
// record in result order, which is the record the row-by-row search would find.
void indexReceipts(std::map<ReceiptKey, FoundRecord>& index, store::TQuery& query, int from,
                   const store::TextFormat& format)
{
    const int count = query.RecordCount();
    for (int recNo = from; recNo <= count; ++recNo) {
        const auto key = keyOf(query.valueAt(recNo, QStringLiteral("NCHTO")),
                               query.valueAt(recNo, QStringLiteral("DOST")),
                               query.valueAt(recNo, QStringLiteral("NKL")), format);
        if (key)
            index[*key] = {recNo};
    }
}

void writeFields(store::DataSet& dataSet, const CheckedRow& row, int storekeeper, double accepted,
                 const store::TextFormat& format)
{
    dataSet.SetFieldValue(QStringLiteral("NKL"), store::Value::number(storekeeper));
    dataSet.SetFieldText(QStringLiteral("NAKL"), row.waybill);
    dataSet.SetFieldText(QStringLiteral("NCHTO"), row.product);
    dataSet.SetFieldValue(QStringLiteral("DOST"), store::Value::date(row.date));
    dataSet.SetFieldValue(QStringLiteral("KOL"),
                          store::Value::number(static_cast<double>(row.outstanding)));
    dataSet.SetFieldValue(QStringLiteral("NKOL"), store::Value::number(accepted));
    // The two-character field holds the workshop as a number's text: "01" is kept as "1".
    dataSet.SetFieldText(QStringLiteral("CI"),
                         store::toText(store::Value::number(row.workshop), format));
}

// Whatever way the save ends, the shared components are left closed for the next handler (a
// new table name is refused while Table1 is open); an unposted buffer is dropped with them.
struct ClosedOnExit
{
    store::TQuery& query;
    store::TTable& table;
    ~ClosedOnExit()
    {
        table.Close();
        query.Close();
    }
};

} // namespace

Storekeeper storekeeperOf(const QComboBox& box)
{
    const QString text = box.currentText();
    const int index = box.currentIndex();
    const bool entry = index >= 0 && box.itemText(index) == text;
    return {!text.isEmpty(), entry ? index + 1 : 0};
}

void saveReceipts(const ReceiptSaveComponents& components, platform::TextGrid& grid,
                  const Storekeeper& storekeeper, platform::Session& session)
{
    grid.setColumnCount(7);
    if (!storekeeper.chosen) {
        session.dialogs->message(chooseStorekeeperMessage);
        return;
    }

    const QString path = session.programFolder + store::tables::receiptFile;
    if (!receiptTableExists(session.programFolder))
        components.createTable(store::tables::receiptCreateName, store::tables::receiptColumns);

    store::TQuery& query = components.query;
    store::TTable& table = components.table;
    table.Close();
    table.SetTableName(path);
    const ClosedOnExit closed{query, table};

    query.Close();
    query.SQL.Clear();
    query.SQL.Add(QStringLiteral("Select * from ") + store::tables::receiptRef);
    query.Open();
    query.First();

    const store::TextFormat format = session.locale.textFormat();
    std::map<ReceiptKey, FoundRecord> index;
    indexReceipts(index, query, 1, format);

    for (int row = 1; row < grid.rowCount(); ++row) {
        if (grid.cell(ColAccepted, row).isEmpty())
            continue;
        const auto checked = checkRow(grid, row, format);
        if (const auto* refusal = std::get_if<QString>(&checked)) {
            session.dialogs->message(*refusal);
            return;
        }
        const CheckedRow& receipt = std::get<CheckedRow>(checked);
        const double accepted = static_cast<double>(receipt.accepted);
        const ReceiptKey key{store::toText(store::Value::text(receipt.product), format),
                             receipt.date.toJulianDay(), storekeeper.number};

        {
            // Other storekeepers' copies may save into the same table at the same time: from
            // the search to the post the table is held, and the records added since the save
            // began (by them, or by this save through Table1) are read into the search result
            // first, so that a product, date and storekeeper never get a second record and no
            // acceptance of theirs is overwritten.
            const store::TableWriteLock lock = query.LockTable();
            const int known = query.RecordCount();
            if (query.CatchUp() > 0)
                indexReceipts(index, query, known + 1, format);
            auto found = index.find(key);
            if (found != index.end()) {
                query.SetRecNo(found->second.recNo);
                if (!query.RereadCurrent()) {
                    // Deleted meanwhile: the rows after it moved up, so the index is rebuilt.
                    index.clear();
                    indexReceipts(index, query, 1, format);
                    found = index.find(key);
                    if (found != index.end())
                        query.SetRecNo(found->second.recNo);
                }
            }
            if (found != index.end()) {
                // The record's own quantity as it now stands plus this acceptance; the
                // product's other receipts are records of their own and are not counted into
                // it.
                const double total =
                    store::toNumber(query.FieldByName(QStringLiteral("NKOL")), format) + accepted;
                query.Edit();
                writeFields(query, receipt, storekeeper.number, total, format);
                query.Post();
            } else {
                if (!table.Active())
                    table.Open();
                table.Insert();
                writeFields(table, receipt, storekeeper.number, accepted, format);
                table.Post();
                // The next row's catch-up brings the new record into the search result.
            }
        }

        grid.setCell(ColOutstanding, row, QString::number(receipt.outstanding - receipt.accepted));
        grid.setCell(ColAccepted, row, QString());
    }

    table.Close();
    query.Close();
    session.dialogs->message(savedMessage);
}

} // namespace receipts

void TForm5::BitBtn2Click()
{
    if (AcceptedViewShown) {
        m_session.dialogs->message(receipts::acceptedViewMessage);
        return;
    }
    receipts::saveReceipts({*Form1->Query1, *Form1->Table1,
                            [this](const QString& name, const QString& columns) {
                                CreateTable(name, columns);
                            }},
                           *StringGrid1, receipts::storekeeperOf(*ComboBox1), m_session);
}
