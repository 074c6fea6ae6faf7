#pragma once

// The rows the receipts window's grid shows from the sets a load has read, produced when the
// grid shows them: the worksheet's and the accepted view's. Used by the loads alone.

#include "platform/parts.h"
#include "platform/textgrid.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/keyindex.h"
#include "store/text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace receipts {

class AcceptedSums;

namespace gridrows {

// A field of a result row as the worksheet shows it, for a value that turns into text (a text
// without its trailing blanks); empty for one that does not.
QString resultText(const store::ResultRows& rows, qsizetype row, int field,
                   const store::TextFormat& format);

// Whether the field of a result row turns into text (as store::tryToText has it: every value
// but Null and a number that is not finite). A readable text field always does, without being
// decoded.
bool convertsToText(const store::ResultRows& rows, qsizetype row, int field);

// The worksheet rows of a load, produced when the grid shows them from the waybill lines as
// they were loaded. The outstanding quantities are worked out at the load, and every value a
// row shows was found then to turn into text: a load that meets a line that does not read
// is done row by row instead, to stop where the record-by-record reading stops.
class WorksheetRows : public platform::RowSource
{
public:
    // The rows of the open lines, or none when a line does not read.
    template <typename SumOf>
    static std::shared_ptr<const WorksheetRows> load(const store::TQuery& lines, QString today,
                                                     const store::TextFormat& format,
                                                     SumOf acceptedSumOf)
    {
        std::shared_ptr<WorksheetRows> rows(new WorksheetRows(lines, std::move(today), format));
        const store::ResultRows& result = *rows->m_rows;
        const int count = result.count();
        rows->m_outstanding.resize(size_t(count));
        const int parts = platform::partsFor(count);
        const std::exception_ptr error = platform::runParts(parts, [&](int part) {
            const int end = int(qint64(count) * (part + 1) / parts);
            for (int row = int(qint64(count) * part / parts); row < end; ++row) {
                for (const int field : {rows->m_waybill, rows->m_name, rows->m_workshop}) {
                    if (!convertsToText(result, row, field))
                        throw store::ConversionError(QString());
                }
                const qint64 accepted = acceptedSumOf(row + 1);
                const double handedOver = store::toNumber(
                    result.table().fieldValue(result.record(row), rows->m_handedOver), format);
                const double outstanding = handedOver - static_cast<double>(accepted);
                if (!std::isfinite(outstanding))
                    throw store::ConversionError(QString());
                rows->m_outstanding[size_t(row)] = outstanding;
            }
        });
        return error ? nullptr : rows;
    }

    qsizetype rowCount() const override { return qsizetype(m_outstanding.size()); }

    QString text(qsizetype row, int column) const override
    {
        switch (column) {
        case ColWaybill:
            return resultText(*m_rows, row, m_waybill, m_format);
        case ColName:
            return resultText(*m_rows, row, m_name, m_format);
        case ColDate:
            return m_today;
        case ColOutstanding:
            return store::toText(store::Value::number(m_outstanding[size_t(row)]), m_format);
        case ColWorkshop:
            return resultText(*m_rows, row, m_workshop, m_format);
        default:
            return {};
        }
    }

private:
    WorksheetRows(const store::TQuery& lines, QString today, const store::TextFormat& format)
        : m_rows(lines.resultRows()), m_waybill(lines.resultField(QStringLiteral("NAKL"))),
          m_name(lines.resultField(QStringLiteral("NCHTO"))),
          m_workshop(lines.resultField(QStringLiteral("CI"))),
          m_handedOver(lines.resultField(QStringLiteral("KOL"))), m_today(std::move(today)),
          m_format(format)
    {}

    std::shared_ptr<const store::ResultRows> m_rows;
    int m_waybill;
    int m_name;
    int m_workshop;
    int m_handedOver;
    QString m_today;
    store::TextFormat m_format;
    std::vector<double> m_outstanding;
};

// What a partial-key locate by product name finds in the waybill table: the first record in
// table order whose name (without its trailing blanks) begins with a text. Built from one
// reading of the table, so that each grid row costs a binary search and not a scan.
class FirstByPrefix
{
public:
    // The name as the table holds it. A null name (a blank field) begins only with a null text,
    // as QString::startsWith has it, so it is kept apart from the index.
    void add(const QString& name, int recNo)
    {
        if (name.isNull()) {
            if (m_firstNullName == 0)
                m_firstNullName = recNo;
        } else {
            m_index.add(key(store::withoutTrailingBlanks(name)), recNo);
        }
    }

    void build() { m_index.build(); }

    // The record number, or 0 when no name begins with the text.
    int find(QStringView text) const
    {
        int found = m_index.first(key(text), true);
        if (text.isNull() && m_firstNullName > 0 && (found < 0 || m_firstNullName < found))
            found = m_firstNullName;
        return std::max(found, 0);
    }

private:
    static std::u16string_view key(QStringView text)
    {
        return std::u16string_view(text.utf16(), size_t(text.size()));
    }

    store::KeyIndex<char16_t> m_index;
    int m_firstNullName = 0; // records are numbered from 1
};

// The accepted view's rows from the open receipts and the waybill lines, their lines found by
// the beginning of the product name; none when a receipt or its line does not read, so that the
// load is done row by row instead.
std::shared_ptr<const platform::RowSource>
loadAcceptedRows(const store::TQuery& receipts, const store::DataSet& lines,
                 const FirstByPrefix& linesByName, const AcceptedSums& sums,
                 const platform::TextGrid& grid, const store::TextFormat& format);

} // namespace gridrows

} // namespace receipts
