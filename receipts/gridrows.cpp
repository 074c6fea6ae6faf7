#include "receipts/gridrows.h"

#include "receipts/acceptedsums.h"

#include <QHash>

#include <array>
#include <optional>

namespace receipts::gridrows {

using store::Value;

// A field of a result row as the worksheet shows it, for a value that turns into text (a text
// without its trailing blanks); empty for one that does not.
QString resultText(const store::ResultRows& rows, qsizetype row, int field,
                   const store::TextFormat& format)
{
    const Value value = rows.table().fieldValue(rows.record(int(row)), field);
    return store::tryToText(value, format).value_or(QString());
}

// Whether the field of a result row turns into text (as store::tryToText has it: every value
// but Null and a number that is not finite). A readable text field always does, without being
// decoded.
bool convertsToText(const store::ResultRows& rows, qsizetype row, int field)
{
    const store::FieldInfo& info = rows.table().fields()[size_t(field)];
    if (info.readable && info.type == 'C')
        return true;
    const Value value = rows.table().fieldValue(rows.record(int(row)), field);
    if (value.kind() == Value::Kind::Number)
        return std::isfinite(value.numberValue());
    return !value.isNull();
}

namespace {

// The accepted view's rows, produced when the grid shows them from the receipts and the waybill
// lines as they were loaded. The load finds each receipt's waybill line and works out its
// amount, and finds that every value a row shows turns into text: a load that meets one that
// does not is done row by row instead. A receipt without a line leaves the outstanding and
// amount cells with what the grid held there.
class AcceptedRows : public platform::RowSource
{
public:
    // The rows of the open receipts, or none when a receipt or its line does not read.
    static std::shared_ptr<const AcceptedRows>
    load(const store::TQuery& receipts, const store::DataSet& lines,
         const FirstByPrefix& linesByName, const AcceptedSums& sums, const platform::TextGrid& grid,
         const store::TextFormat& format)
    {
        std::shared_ptr<AcceptedRows> rows(new AcceptedRows(receipts, lines, format));
        const store::ResultRows& result = *rows->m_receipts;
        const store::ResultRows& lineRows = *rows->m_lines;
        const int count = result.count();
        rows->m_line.resize(size_t(count));
        rows->m_amount.resize(size_t(count));
        const int parts = platform::partsFor(count);
        const std::exception_ptr error = platform::runParts(parts, [&](int part) {
            const int end = int(qint64(count) * (part + 1) / parts);
            for (int row = int(qint64(count) * part / parts); row < end; ++row) {
                for (const int field : rows->m_fields) {
                    if (!convertsToText(result, row, field))
                        throw store::ConversionError(QString());
                }
                const qint64 productTotal = sums.ofProduct(receipts, row + 1);
                const std::optional<QString> name = store::tryToText(
                    result.table().fieldValue(result.record(row), rows->m_fields[1]), format);
                const int line = linesByName.find(name.value_or(QString()));
                rows->m_line[size_t(row)] = line;
                if (line == 0)
                    continue;
                if (!convertsToText(lineRows, line - 1, rows->m_handedOver))
                    throw store::ConversionError(QString());
                const double price = store::toNumber(
                    lineRows.table().fieldValue(lineRows.record(line - 1), rows->m_price), format);
                const double amount = static_cast<double>(productTotal) * price;
                if (!std::isfinite(amount))
                    throw store::ConversionError(QString());
                rows->m_amount[size_t(row)] = amount;
            }
        });
        if (error)
            return nullptr;
        // What the grid shows where a receipt has no line stays.
        for (int row = 0; row < count; ++row) {
            if (rows->m_line[size_t(row)] != 0)
                continue;
            for (const int column : {ColOutstanding, ColAmount}) {
                QString text = grid.cell(column, row + 1);
                if (!text.isEmpty())
                    rows->m_kept.insert(keptKey(row, column), std::move(text));
            }
        }
        return rows;
    }

    qsizetype rowCount() const override { return qsizetype(m_line.size()); }

    QString text(qsizetype row, int column) const override
    {
        const int line = m_line[size_t(row)];
        switch (column) {
        case ColOutstanding:
            return line > 0 ? resultText(*m_lines, line - 1, m_handedOver, m_format)
                            : m_kept.value(keptKey(row, column));
        case ColAmount:
            return line > 0 ? store::toText(Value::number(m_amount[size_t(row)]), m_format)
                            : m_kept.value(keptKey(row, column));
        default:
            break;
        }
        for (size_t i = 0; i < std::size(columns); ++i) {
            if (columns[i] == column)
                return resultText(*m_receipts, row, m_fields[i], m_format);
        }
        return {};
    }

private:
    // The receipt fields shown, and their columns.
    static constexpr std::array<const char16_t*, 6> fieldNames = {u"NAKL", u"NCHTO", u"DOST",
                                                                  u"NKOL", u"NKL",   u"CI"};
    static constexpr std::array<int, 6> columns = {ColWaybill,  ColName,        ColDate,
                                                   ColAccepted, ColStorekeeper, ColWorkshop};

    AcceptedRows(const store::TQuery& receipts, const store::DataSet& lines,
                 const store::TextFormat& format)
        : m_receipts(receipts.resultRows()), m_lines(lines.resultRows()),
          m_handedOver(lines.resultField(QStringLiteral("KOL"))),
          m_price(lines.resultField(QStringLiteral("OCN"))), m_format(format)
    {
        for (size_t i = 0; i < fieldNames.size(); ++i)
            m_fields[i] = receipts.resultField(QString::fromUtf16(fieldNames[i]));
    }

    static qsizetype keptKey(qsizetype row, int column)
    {
        return row * 2 + (column == ColAmount ? 1 : 0);
    }

    std::shared_ptr<const store::ResultRows> m_receipts;
    std::shared_ptr<const store::ResultRows> m_lines;
    std::array<int, 6> m_fields{};
    int m_handedOver;
    int m_price;
    store::TextFormat m_format;
    std::vector<int> m_line; // the waybill line's record number; 0: none
    std::vector<double> m_amount;
    QHash<qsizetype, QString> m_kept;
};

} // namespace

std::shared_ptr<const platform::RowSource>
loadAcceptedRows(const store::TQuery& receipts, const store::DataSet& lines,
                 const FirstByPrefix& linesByName, const AcceptedSums& sums,
                 const platform::TextGrid& grid, const store::TextFormat& format)
{
    return AcceptedRows::load(receipts, lines, linesByName, sums, grid, format);
}

} // namespace receipts::gridrows
