#include "receipts/acceptedsums.h"

#include "platform/session.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/tables.h"

#include <array>

namespace receipts {

namespace {

const QString receiptScanStatement = QStringLiteral("Select * from ") + store::tables::receiptRef;

const std::array<QString, 2> lineFields = {QStringLiteral("NCHTO"), QStringLiteral("NAKL")};
const std::array<QString, 1> productFields = {QStringLiteral("NCHTO")};

// What the receipts accepted: their NKOL summed, the sum rounded to a whole number after each
// addition.
store::GroupedSums acceptedSums(std::shared_ptr<const store::ResultRows> receipts,
                                const store::TextFormat& format)
{
    return store::GroupedSums(
        std::move(receipts), QStringLiteral("NKOL"),
        [format](double sum, double quantity) {
            return double(store::toWholeNumber(store::Value::number(sum + quantity), format));
        },
        format);
}

} // namespace

AcceptedSums::AcceptedSums()
    : m_byLine(m_sums.groupBy(lineFields)), m_byProduct(m_sums.groupBy(productFields))
{}

AcceptedSums AcceptedSums::scan(store::TQuery& query2, const platform::Session& session)
{
    query2.Close();
    query2.SQL.Clear();
    query2.SQL.Add(receiptScanStatement);
    AcceptedSums sums;
    if (!receiptTableExists(session.programFolder))
        return sums;
    query2.Open();
    if (query2.RecordCount() > 0) {
        // A receipt table without the fields stops here, as its first record's reading would.
        for (const char* field : {"NCHTO", "NAKL", "NKOL"})
            query2.resultField(QString::fromLatin1(field));
    }
    sums.m_sums = acceptedSums(query2.resultRows(), session.locale.textFormat());
    sums.m_byLine = sums.m_sums.groupBy(lineFields);
    sums.m_byProduct = sums.m_sums.groupBy(productFields);
    // Filed now for the waybill lines, which hold the name as text and the waybill number as
    // a number; the sums by product only when first asked for.
    sums.m_sums.fileFor(sums.m_byLine, "CN");
    query2.First();
    return sums;
}

qint64 AcceptedSums::ofLine(const store::DataSet& lines, int recNo) const
{
    return qint64(m_sums.sumOf(m_byLine, lines, recNo, lineFields));
}

qint64 AcceptedSums::ofProduct(const store::DataSet& set, int recNo) const
{
    return qint64(m_sums.sumOf(m_byProduct, set, recNo, productFields));
}

} // namespace receipts
