#include "receipts/worksheet.h"

#include "platform/session.h"
#include "platform/textgrid.h"
#include "receipts/acceptedsums.h"
#include "receipts/gridrows.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"
#include "store/text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace receipts {

using store::Value;

namespace {

using gridrows::FirstByPrefix;
using gridrows::WorksheetRows;

const QString receiptScanStatement = QStringLiteral("Select * from ") + store::tables::receiptRef;

// The field's text as DataSet::FieldText gives it, from the value read already; a value that
// does not turn into text is read again through FieldText for its message.
QString fieldText(const store::DataSet& set, const QString& field, const Value& value,
                  const store::TextFormat& format)
{
    if (std::optional<QString> text = store::tryToText(value, format))
        return std::move(*text);
    return set.FieldText(field);
}

// Dates as text, each date turned into text once: receipts come on few dates.
class DateTexts
{
public:
    const QString& textOf(QDate date, const store::TextFormat& format)
    {
        auto it = m_texts.find(date.toJulianDay());
        if (it == m_texts.end())
            it = m_texts.insert(date.toJulianDay(), store::toText(Value::date(date), format));
        return *it;
    }

private:
    QHash<qint64, QString> m_texts;
};

// The grid rows written one cell at a time into packed rows, one by one over the current row
// of the sets: a field that does not turn into text raises what DataSet::FieldText raises. A
// cell not written keeps what the grid shows in it.
class RowWriter
{
public:
    RowWriter(const platform::TextGrid& grid, platform::TextRows& out) : m_grid(grid), m_out(out)
    {
        m_columns = std::min(grid.columnCount(), int(m_texts.size()));
    }

    bool open() const { return m_open; }

    void begin(int gridRow)
    {
        m_row = gridRow;
        m_written = 0;
        m_open = true;
    }
    void set(int column, QString text)
    {
        m_texts[size_t(column)] = std::move(text);
        m_views[size_t(column)] = m_texts[size_t(column)];
        m_written |= 1u << column;
    }
    // A field's value as DataSet::FieldText turns it into text: a text value without its
    // trailing blanks (without a copy), a date through the dates turned into text already.
    void setField(int column, const store::DataSet& from, const QString& field, const Value& value,
                  const store::TextFormat& format)
    {
        if (value.kind() == Value::Kind::Text) {
            set(column, value.textValue());
            m_views[size_t(column)].truncate(
                store::withoutTrailingBlanks(value.textValue()).size());
        } else if (value.kind() == Value::Kind::Date) {
            set(column, m_dates.textOf(value.dateValue(), format));
        } else {
            set(column, fieldText(from, field, value, format));
        }
    }
    QStringView text(int column) const { return m_views[size_t(column)]; }

    void end()
    {
        std::array<QStringView, 8> views;
        for (int c = 0; c < m_columns; ++c) {
            if (m_written & (1u << c)) {
                views[size_t(c)] = m_views[size_t(c)];
            } else {
                m_kept[size_t(c)] = m_grid.cell(c, m_row);
                views[size_t(c)] = m_kept[size_t(c)];
            }
        }
        m_out.addRow(std::span(views.data(), size_t(m_columns)));
        m_open = false;
    }
    // Grid row r as the grid has it.
    void keepRow(int r)
    {
        std::array<QStringView, 8> views;
        for (int c = 0; c < m_columns; ++c) {
            m_kept[size_t(c)] = m_grid.cell(c, r);
            views[size_t(c)] = m_kept[size_t(c)];
        }
        m_out.addRow(std::span(views.data(), size_t(m_columns)));
    }

private:
    const platform::TextGrid& m_grid;
    platform::TextRows& m_out;
    int m_columns;
    int m_row = 0;
    unsigned m_written = 0;
    bool m_open = false;
    std::array<QString, 8> m_texts;
    std::array<QStringView, 8> m_views;
    std::array<QString, 8> m_kept; // the grid's texts of the cells not written
    DateTexts m_dates;
};

// Writes grid rows 1..count, one for each row of the open set, with writeRow(writer, recNo), one
// by one over the current row of the set as the record-by-record reading does, and puts them
// into the grid at once: the reading for a load whose rows do not all read (the loads hand the
// grid rows produced when shown otherwise). It stops at the error with the rows written so far
// put in, the cells of the row it stopped in included; the rows after it keep their texts.
template <typename WriteRow>
void fillRows(store::DataSet& set, platform::TextGrid& grid, WriteRow writeRow)
{
    const int count = set.Active() ? set.RecordCount() : 0;
    platform::TextRows rows;
    rows.reserve(count + 1);
    RowWriter writer(grid, rows);
    for (int r = grid.fixedRows(); r < 1; ++r)
        writer.keepRow(r);
    int row = 1;
    try {
        if (set.Active())
            set.First();
        for (; set.Active() && !set.Eof(); set.Next(), ++row) {
            writer.begin(row);
            writeRow(writer, row);
            writer.end();
        }
    } catch (...) {
        if (writer.open())
            writer.end();
        for (++row; row <= count; ++row)
            writer.keepRow(row);
        grid.setBodyRows(std::move(rows));
        throw;
    }
    grid.setBodyRows(std::move(rows));
}

// Fills the worksheet rows from the open waybill lines of query1, in result order. Column 5 is
// left as it is: it still shows what the accepted view put there.
template <typename SumOf>
void fillWorksheetRows(store::TQuery& query1, platform::TextGrid& grid,
                       const platform::Session& session, SumOf acceptedSumOf)
{
    const store::TextFormat format = session.locale.textFormat();
    const QString today = session.locale.todayText();
    const QString name = QStringLiteral("NCHTO");
    const QString waybill = QStringLiteral("NAKL");
    const QString handedOverField = QStringLiteral("KOL");
    const QString workshop = QStringLiteral("CI");
    if (grid.fixedRows() == 1 && query1.Active()) {
        std::shared_ptr<const WorksheetRows> rows;
        try {
            rows = WorksheetRows::load(query1, today, format, acceptedSumOf);
        } catch (const store::Error&) {
            // A field missing from the lines: the reading row by row says which.
        }
        if (rows) {
            static constexpr int kept[] = {ColStorekeeper};
            grid.setBodySource(rows, kept);
            return;
        }
    }
    fillRows(query1, grid, [&](RowWriter& row, int recNo) {
        const auto read = [&](const QString& field) {
            return query1.FieldByName(field);
        };
        const Value nameValue = read(name);
        const Value waybillValue = read(waybill);
        const qint64 accepted = acceptedSumOf(recNo);
        row.setField(ColWaybill, query1, waybill, waybillValue, format);
        row.setField(ColName, query1, name, nameValue, format);
        row.set(ColDate, today);
        const double handedOver = store::toNumber(read(handedOverField), format);
        row.set(ColOutstanding,
                store::toText(Value::number(handedOver - static_cast<double>(accepted)), format));
        row.set(ColAccepted, QString());
        row.setField(ColWorkshop, query1, workshop, read(workshop), format);
    });
}

// The waybill lines of table1 by the beginning of their names, from one reading of it.
FirstByPrefix linesByName(store::TTable& table1, const store::TextFormat& format)
{
    FirstByPrefix lines;
    const QString nameField = QStringLiteral("NCHTO");
    for (table1.First(); !table1.Eof(); table1.Next()) {
        const Value name = table1.FieldByName(nameField);
        if (!name.isNull())
            lines.add(name.kind() == Value::Kind::Text ? name.textValue()
                                                       : store::toText(name, format),
                      table1.RecNo());
    }
    lines.build();
    return lines;
}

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
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(worksheetColumns);
    const AcceptedSums sums = AcceptedSums::scan(query2, session);
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(QStringLiteral("Select CI, NCHTO, KOL, NAKL from ") + store::tables::waybillRef);
    query1.Open();
    fillWorksheetRows(query1, grid, session, [&](int recNo) { return sums.ofLine(query1, recNo); });
    query1.Close();
}

void showAcceptedView(store::TQuery& query1, store::TQuery& query2, store::TTable& table1,
                      platform::TextGrid& grid, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(acceptedViewColumns);
    grid.setColumnWidth(ColAmount, 84);
    grid.setCell(ColAmount, 0, QStringLiteral("Сумма прихода"));

    const AcceptedSums sums = AcceptedSums::scan(query2, session);
    table1.Close();
    table1.SetTableName(session.programFolder + store::tables::waybillFile);
    table1.Open();
    query1.Close();
    query1.SQL.Clear();
    query1.SQL.Add(receiptScanStatement);
    const bool haveReceipts = receiptTableExists(session.programFolder);
    if (haveReceipts)
        query1.Open();
    const int count = haveReceipts ? query1.RecordCount() : 0;
    grid.setRowCount(count + 1);

    const FirstByPrefix waybillLines = linesByName(table1, format);
    const QString nameField = QStringLiteral("NCHTO");

    if (grid.fixedRows() == 1 && query1.Active()) {
        std::shared_ptr<const platform::RowSource> rows;
        try {
            rows = gridrows::loadAcceptedRows(query1, table1, waybillLines, sums, grid, format);
        } catch (const store::Error&) {
            // A field missing from the sets: the reading row by row says which.
        }
        if (rows) {
            grid.setBodySource(rows);
            query1.Close();
            table1.Close();
            return;
        }
    }

    const QString fields[] = {QStringLiteral("NAKL"), nameField,
                              QStringLiteral("DOST"), QStringLiteral("NKOL"),
                              QStringLiteral("NKL"),  QStringLiteral("CI")};
    const int columns[] = {ColWaybill, ColName, ColDate, ColAccepted, ColStorekeeper, ColWorkshop};
    const QString handedOver = QStringLiteral("KOL");
    const QString price = QStringLiteral("OCN");
    fillRows(query1, grid, [&](RowWriter& row, int recNo) {
        const auto read = [&](const QString& field) {
            return query1.FieldByName(field);
        };
        const Value nameValue = read(nameField);
        const qint64 productTotal = sums.ofProduct(query1, recNo);
        for (size_t i = 0; i < std::size(fields); ++i)
            row.setField(columns[i], query1, fields[i], i == 1 ? nameValue : read(fields[i]),
                         format);

        // The waybill line of the product, made current in table1 as a locate would.
        const int line = waybillLines.find(row.text(ColName));
        if (line > 0) {
            table1.SetRecNo(line);
            const auto lineValue = [&](const QString& field) {
                return table1.FieldByName(field);
            };
            row.setField(ColOutstanding, table1, handedOver, lineValue(handedOver), format);
            const double value = store::toNumber(lineValue(price), format);
            row.set(
                ColAmount,
                store::toText(Value::number(static_cast<double>(productTotal) * value), format));
        }
    });
    query1.Close();
    table1.Close();
}

void searchWaybills(store::TQuery& query1, store::TQuery& query2, platform::TextGrid& grid,
                    const WaybillRange& range, const platform::Session& session)
{
    const store::TextFormat format = session.locale.textFormat();
    grid.setColumnCount(worksheetColumns);
    const AcceptedSums sums = AcceptedSums::scan(query2, session);
    query1.Close();
    const double lower = waybillBound(range.lower, QStringLiteral("Начальный"), format);
    const double upper = waybillBound(range.upper, QStringLiteral("Конечный"), format);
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
    fillWorksheetRows(query1, grid, session,
                      [&](int recNo) { return sums.ofProduct(query1, recNo); });
    query1.Close();
}

} // namespace receipts
