#include "receipts/worksheet.h"

#include "platform/dialogs.h"
#include "platform/session.h"
#include "platform/textgrid.h"
#include "receipts/acceptance.h"
#include "receipts/gridrows.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"

#include <QRegularExpression>

namespace receipts {

using store::Value;

namespace {

using gridrows::FirstByPrefix;
using gridrows::WorksheetRows;

// The worksheet load and the waybill search: the receipts summed, the waybill lines read, their
// rows made with what is outstanding on each.
constexpr qint64 loadSteps = 3;

// A bound of the waybill search: a whole number, blanks around it ignored.
double waybillBound(const QString& text, const QString& which, const store::TextFormat& format)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!wholeNumber.match(text).hasMatch())
        throw store::ConversionError(
            QStringLiteral("%1 номер накладной для поиска «%2» не является целым числом")
                .arg(which, text));
    return static_cast<double>(store::toWholeNumber(Value::text(text), format));
}

} // namespace

bool receiptTableExists(const QString& programFolder)
{
    return store::tables::tableFileExists(programFolder, store::tables::receiptFile);
}

void loadWorksheet(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                   const platform::Session& session)
{
    // Each step is one reading of a table or one listing, which cannot say how far it is: the
    // dialog says which one is being done, from the first step past half a second on.
    const std::unique_ptr<platform::Progress> progress = session.dialogs->progress(
        QStringLiteral("Загрузка листа прихода: суммы принятого"), loadSteps, false);
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(worksheetColumns);
    const acceptance::AcceptedSums sums = acceptance::AcceptedSums::scan(query2, session);
    progress->setText(QStringLiteral("Загрузка листа прихода: строки накладных"));
    progress->advance(1);
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(QStringLiteral("Select CI, NCHTO, KOL, NAKL from ") + store::tables::waybillRef);
    query1.Open();
    progress->setText(QStringLiteral("Загрузка листа прихода: сдаваемое кол-во"));
    progress->advance(2);
    WorksheetRows::show(query1, grid, session.locale.todayText(), format, sums,
                        acceptance::HandedOverSums(query1, format));
    progress->advance(loadSteps);
    query1.Close();
}

void showAcceptedView(store::TQuery& query1, store::TQuery& query2, store::TTable& table1,
                      platform::TextGrid& grid, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(acceptedViewColumns);
    grid.setColumnWidth(ColAmount, 84);
    grid.setCell(ColAmount, 0, QStringLiteral("Сумма прихода"));

    // Three steps that are not stopped: a half-made view would show receipts without their lines.
    const std::unique_ptr<platform::Progress> progress =
        session.dialogs->progress(QStringLiteral("Принято: суммы приёмок по изделиям"), 3, false);
    // The receipt scan holds every receipt as the view lists them: the rows are made from it,
    // so that the receipt table is read once, and query1 is left closed with the view's
    // statement in it as after the record-by-record listing.
    const acceptance::AcceptedSums sums =
        acceptance::AcceptedSums::scan(query2, session, acceptance::AcceptedSums::Asked::ByProduct);
    progress->setText(QStringLiteral("Принято: строки накладных для приёмок"));
    progress->advance(1);
    table1.Close();
    table1.SetTableName(session.programFolder + store::tables::waybillFile);
    table1.Open();
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(receiptScanStatement);
    const int count = query2.Active() ? query2.RecordCount() : 0;
    grid.setRowCount(count + 1);

    const FirstByPrefix waybillLines(query2.Active() ? &query2 : nullptr, table1, format);
    progress->setText(QStringLiteral("Принято: строки приёмок (%1)").arg(count));
    progress->advance(2);
    if (query2.Active()) { // without a receipt table the row count above leaves no rows to fill
        try {
            gridrows::showAcceptedRows(query2, table1, waybillLines, sums, grid, format);
        } catch (...) {
            query2.First(); // the receipt scan stays on its first record
            throw;
        }
    }
    table1.Close();
}

void searchWaybills(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                    const WaybillRange& range, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(worksheetColumns);
    const std::unique_ptr<platform::Progress> progress = session.dialogs->progress(
        QStringLiteral("Поиск по накладным: суммы принятого"), loadSteps, false);
    const acceptance::AcceptedSums sums = acceptance::AcceptedSums::scan(query2, session);
    query1.Close();
    const double lower = waybillBound(range.lower, QStringLiteral("Начальный"), format);
    const double upper = waybillBound(range.upper, QStringLiteral("Конечный"), format);
    progress->setText(QStringLiteral("Поиск по накладным: строки накладных"));
    progress->advance(1);
    query1.Reopen(QStringLiteral("select NCHTO, KOL, NAKL, CI from ") + store::tables::waybillRef +
                      QStringLiteral(" where CI = :ci and NAKL >= :lo and NAKL <= :hi"),
                  {{QStringLiteral("ci"), Value::text(range.workshop)},
                   {QStringLiteral("lo"), Value::number(lower)},
                   {QStringLiteral("hi"), Value::number(upper)}});
    if (query1.Eof()) {
        grid.setRowCount(2);
        for (int column = ColWaybill; column <= ColAccepted; ++column)
            grid.setCell(column, 1, QString());
        query1.Close();
        return;
    }
    progress->setText(QStringLiteral("Поиск по накладным: сдаваемое кол-во"));
    progress->advance(2);
    WorksheetRows::show(query1, grid, session.locale.todayText(), format, sums,
                        acceptance::HandedOverSums(query1, format));
    progress->advance(loadSteps);
    query1.Close();
}

} // namespace receipts
