#include "receipts/gridrows.h"

#include "receipts/acceptance.h"
#include "store/codepage.h"
#include "store/errors.h"

#include <QHash>

#include <bit>
#include <optional>

namespace receipts::gridrows {

using store::Value;

QString resultText(const store::ResultRows& rows, qsizetype row, int field,
                   const store::TextFormat& format)
{
    const Value value = rows.table().fieldValue(rows.record(int(row)), field);
    return store::tryToText(value, format).value_or(QString());
}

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

LoadField::LoadField(const store::DataSet& set, QString fieldName) : name(std::move(fieldName))
{
    try {
        index = set.resultField(name);
    } catch (const store::Error&) {
        // Raised by the first row that reads the field, as reading record by record raises it.
        error = std::current_exception();
    }
}

Stop missingField(int written, const LoadField& field)
{
    return caught(written, field.error);
}

Stop notText(int written, store::DataSet& set, int recNo, const LoadField& field)
{
    return Stop{written, [&set, recNo, name = field.name] {
                    set.SetRecNo(recNo);
                    set.FieldText(name);
                }};
}

Stop caught(int written, std::exception_ptr e)
{
    return Stop{written, [e] {
                    std::rethrow_exception(e);
                }};
}

void LoadedRows::keepGridTexts(const platform::TextGrid& grid, const std::optional<RowStop>& stop,
                               std::span<const int> order)
{
    const int columns = grid.columnCount();
    std::vector<QString> texts(static_cast<size_t>(columns));
    std::vector<QStringView> views(static_cast<size_t>(columns));
    // Grid row gridRow as the grid shows it, but the columns written of set row setRow.
    const auto keepRow = [&](int gridRow, std::span<const int> written, qsizetype setRow) {
        for (int c = 0; c < columns; ++c)
            texts[size_t(c)] = grid.cell(c, gridRow);
        for (const int c : written) {
            if (c < columns)
                texts[size_t(c)] = readText(setRow, c);
        }
        for (int c = 0; c < columns; ++c)
            views[size_t(c)] = texts[size_t(c)];
        m_gridTexts.addRow(views);
    };
    m_lead = 1 - grid.fixedRows();
    for (int r = grid.fixedRows(); r < 1; ++r)
        keepRow(r, {}, 0);
    if (!stop)
        return;
    m_read = stop->row;
    keepRow(stop->row + 1, order.first(size_t(stop->stop.written)), stop->row);
    for (int r = stop->row + 2; r <= m_count; ++r)
        keepRow(r, {}, 0);
}

void LoadedRows::showRows(platform::TextGrid& grid, std::shared_ptr<LoadedRows> rows,
                          std::optional<RowStop> stop, store::DataSet& set,
                          std::span<const int> order, std::span<const int> keptColumns)
{
    rows->keepGridTexts(grid, stop, order);
    grid.setBodySource(std::move(rows), keptColumns);
    if (stop) {
        set.SetRecNo(stop->row + 1);
        stop->stop.raise(); // every stop raises the error its row met
    }
}

void WorksheetRows::show(store::TQuery& lines, platform::TextGrid& grid, QString today,
                         const store::TextFormat& format, const acceptance::AcceptedSums& accepted,
                         const acceptance::HandedOverSums& handedOver)
{
    std::shared_ptr<WorksheetRows> rows(new WorksheetRows(lines, std::move(today), format));
    std::optional<RowStop> stop = firstStop(rows->m_rows->count(), [&](int row) {
        return rows->readLine(lines, row, accepted, handedOver);
    });
    static constexpr int kept[] = {ColStorekeeper};
    showRows(grid, std::move(rows), std::move(stop), lines, order, kept);
}

std::optional<Stop> WorksheetRows::readLine(store::TQuery& lines, int row,
                                            const acceptance::AcceptedSums& accepted,
                                            const acceptance::HandedOverSums& handedOver)
{
    const store::ResultRows& result = *m_rows;
    for (const LoadField* field : {&m_name, &m_waybill}) {
        if (field->error)
            return missingField(0, *field);
    }
    qint64 acceptedOfLine = 0;
    try {
        acceptedOfLine = accepted.ofLine(lines, row + 1);
    } catch (...) {
        return caught(0, std::current_exception()); // a receipt quantity that does not convert
    }
    if (!convertsToText(result, row, m_waybill.index))
        return notText(0, lines, row + 1, m_waybill);
    if (!convertsToText(result, row, m_name.index))
        return notText(1, lines, row + 1, m_name);
    if (m_handedOver.error)
        return missingField(3, m_handedOver);
    // The line's own quantity first, so that a line whose quantity does not read stops there.
    const store::Value quantity = result.table().fieldValue(result.record(row), m_handedOver.index);
    if (!store::tryToNumber(quantity, m_format))
        return Stop{3, [quantity, format = m_format] {
                        store::toNumber(quantity, format);
                    }};
    double handedOverOfLine = 0;
    try {
        handedOverOfLine = handedOver.ofLine(lines, row + 1);
    } catch (...) {
        return caught(3, std::current_exception()); // another line's quantity that does not read
    }
    const double outstanding =
        acceptance::outstanding(handedOverOfLine, static_cast<double>(acceptedOfLine));
    if (!std::isfinite(outstanding))
        return Stop{3, [outstanding, format = m_format] {
                        store::toText(store::Value::number(outstanding), format);
                    }};
    m_outstanding[size_t(row)] = outstanding;
    if (m_workshop.error)
        return missingField(5, m_workshop);
    if (!convertsToText(result, row, m_workshop.index))
        return notText(5, lines, row + 1, m_workshop);
    return std::nullopt;
}

WorksheetRows::WorksheetRows(const store::TQuery& lines, QString today,
                             const store::TextFormat& format)
    : LoadedRows(lines.RecordCount()), m_rows(lines.resultRows()),
      m_waybill(lines, QStringLiteral("NAKL")), m_name(lines, QStringLiteral("NCHTO")),
      m_workshop(lines, QStringLiteral("CI")), m_handedOver(lines, QStringLiteral("KOL")),
      m_today(std::move(today)), m_format(format), m_outstanding(size_t(lines.RecordCount()))
{}

QString WorksheetRows::readText(qsizetype row, int column) const
{
    switch (column) {
    case ColWaybill:
        return resultText(*m_rows, row, m_waybill.index, m_format);
    case ColName:
        return resultText(*m_rows, row, m_name.index, m_format);
    case ColDate:
        return m_today;
    case ColOutstanding:
        return store::toText(Value::number(m_outstanding[size_t(row)]), m_format);
    case ColWorkshop:
        return resultText(*m_rows, row, m_workshop.index, m_format);
    default:
        return {};
    }
}

namespace {

// The product name of a receipt and of a waybill line.
const QString productField = QStringLiteral("NCHTO");

std::u16string_view viewOf(QStringView text)
{
    return std::u16string_view(text.utf16(), size_t(text.size()));
}

} // namespace

FirstByPrefix::FirstByPrefix(const store::DataSet* receipts, store::DataSet& lines,
                             const store::TextFormat& format)
{
    if (receipts)
        addReceipts(*receipts, format);
    m_unresolved = qsizetype(m_hashes.size());
    m_filter.assign(std::bit_ceil(std::max<size_t>(1, m_hashes.size() / 4)), 0);
    const quint64 bits = m_filter.size() * 64 - 1;
    for (const quint64 hash : m_hashes) {
        for (const quint64 bit : {hash & bits, (hash >> 32) & bits})
            m_filter[bit / 64] |= quint64(1) << (bit % 64);
    }
    if (m_lengthAsked.empty())
        m_lengthAsked.push_back(false);

    const std::shared_ptr<const store::ResultRows> rows = lines.resultRows();
    const int field = rows->field(productField);
    if (field < 0 || !rows->table().fields()[size_t(field)].readable ||
        rows->table().fields()[size_t(field)].type != 'C') {
        readLinesByRecord(lines, format);
        return;
    }
    // Every record of a character field has a name value (a blank one a null name), so the
    // first record is what a null name finds.
    const int count = rows->count();
    m_firstNamedLine = count > 0 ? 1 : 0;
    const store::FieldInfo& info = rows->table().fields()[size_t(field)];
    const std::array<char16_t, 256>& decode =
        store::codePageTables(rows->table().codePage()).decode;
    std::u16string name;
    for (int row = 0; row < count && m_unresolved > 0; ++row) {
        const QByteArrayView bytes = store::comparedFieldBytes(rows->record(row), info);
        if (bytes.isEmpty())
            continue; // a null name: only a null name begins it, and that finds the first line
        // Only the beginnings as long as some key are looked up.
        const size_t length = std::min(size_t(bytes.size()), m_lengthAsked.size() - 1);
        name.resize(length);
        for (size_t i = 0; i < length; ++i)
            name[i] = decode[uchar(bytes[qsizetype(i)])];
        addLine(name, row + 1);
    }
}

void FirstByPrefix::addReceipts(const store::DataSet& set, const store::TextFormat& format)
{
    const std::shared_ptr<const store::ResultRows> rows = set.resultRows();
    const int count = rows->count();
    m_keyOfRow.assign(size_t(count), noKey);
    const int field = rows->field(productField);
    if (field < 0)
        return; // each receipt stops where it reads its name
    const store::FieldInfo& info = rows->table().fields()[size_t(field)];
    if (info.readable && info.type == 'C') {
        const std::array<char16_t, 256>& decode =
            store::codePageTables(rows->table().codePage()).decode;
        // Room for every name being another, so that the keys are never moved while they grow.
        m_keys.reserve(size_t(count) * (keyHead + size_t(info.width)));
        std::u16string name;
        for (int row = 0; row < count; ++row) {
            const QByteArrayView bytes = store::comparedFieldBytes(rows->record(row), info);
            if (bytes.isEmpty()) {
                m_keyOfRow[size_t(row)] = nullKey;
                continue;
            }
            name.resize(size_t(bytes.size()));
            for (qsizetype i = 0; i < bytes.size(); ++i)
                name[size_t(i)] = decode[uchar(bytes[i])];
            m_keyOfRow[size_t(row)] = addKey(name);
        }
        return;
    }
    for (int row = 0; row < count; ++row) {
        const std::optional<QString> name =
            store::tryToText(rows->table().fieldValue(rows->record(row), field), format);
        if (name) // one that does not turn into text stops its receipt before the line is looked
                  // for
            m_keyOfRow[size_t(row)] = name->isNull() ? nullKey : addKey(viewOf(*name));
    }
}

FirstByPrefix::Slot& FirstByPrefix::slotOf(quint64 hash, std::u16string_view text)
{
    const size_t mask = m_slots.size() - 1;
    const auto check = quint32(hash >> 32);
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.key == 0 || (slot.check == check && textOfKey(size_t(slot.key - 1)) == text))
            return slot;
    }
}

int FirstByPrefix::addKey(std::u16string_view text)
{
    quint64 hash = seed;
    for (const char16_t c : text)
        hash = step(hash, c);
    hash = finish(hash);
    if ((m_hashes.size() + 1) * 2 > m_slots.size()) {
        // At most half full, so that a look-up meets a free slot soon; the keys are placed
        // again by their hashes alone, every one of them distinct.
        m_slots.assign(std::max<size_t>(1024, m_slots.size() * 2), Slot{});
        const size_t mask = m_slots.size() - 1;
        size_t key = 0;
        for (const quint64 kept : m_hashes) {
            size_t i = size_t(kept) & mask;
            while (m_slots[i].key != 0)
                i = (i + 1) & mask;
            m_slots[i] = Slot{quint32(kept >> 32), int(key) + 1};
            key += keyHead + lengthOfKey(key);
        }
    }
    Slot& slot = slotOf(hash, text);
    if (slot.key == 0) {
        const size_t key = m_keys.size();
        const auto length = quint32(text.size());
        m_keys.append(
            {char16_t(0), char16_t(0), char16_t(length & 0xFFFF), char16_t(length >> 16)});
        m_keys.append(text);
        m_hashes.push_back(hash);
        if (m_lengthAsked.size() <= text.size())
            m_lengthAsked.resize(text.size() + 1, false);
        m_lengthAsked[text.size()] = true;
        slot = Slot{quint32(hash >> 32), int(key) + 1};
    }
    return slot.key - 1;
}

void FirstByPrefix::addLine(std::u16string_view name, int line)
{
    const size_t length = std::min(name.size(), m_lengthAsked.size() - 1);
    quint64 hash = seed;
    for (size_t i = 0;; ++i) {
        if (m_lengthAsked[i] && mayHold(finish(hash))) {
            const int key = slotOf(finish(hash), name.substr(0, i)).key - 1;
            if (key >= 0 && lineOfKey(size_t(key)) == 0) {
                m_keys[size_t(key)] = char16_t(quint32(line) & 0xFFFF);
                m_keys[size_t(key) + 1] = char16_t(quint32(line) >> 16);
                --m_unresolved;
            }
        }
        if (i == length)
            break;
        hash = step(hash, name[i]);
    }
}

void FirstByPrefix::readLinesByRecord(store::DataSet& lines, const store::TextFormat& format)
{
    // A name field that is not of characters (or not in the table) is read as a locate reads it,
    // value by value, with the errors that reading raises.
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const Value name = lines.FieldByName(productField);
        if (name.isNull())
            continue; // no value: no text begins it
        if (m_firstNamedLine == 0)
            m_firstNamedLine = lines.RecNo();
        const QString text =
            name.kind() == Value::Kind::Text ? name.textValue() : store::toText(name, format);
        if (!text.isNull())
            addLine(viewOf(store::withoutTrailingBlanks(text)), lines.RecNo());
    }
}

namespace {

// The accepted view's rows from the receipts and the waybill lines as they were loaded. The
// load finds each receipt's waybill line and works out its amount. A receipt without a line
// leaves the outstanding and amount cells with what the grid held there.
class AcceptedRows final : public LoadedRows
{
public:
    static void show(store::TQuery& receipts, store::TTable& lines,
                     const FirstByPrefix& linesByName, const acceptance::AcceptedSums& sums,
                     platform::TextGrid& grid, const store::TextFormat& format)
    {
        std::shared_ptr<AcceptedRows> rows(new AcceptedRows(receipts, lines, format));
        const int count = rows->m_receipts->count();
        std::optional<RowStop> stop = firstStop(count, [&](int row) {
            return rows->readReceipt(receipts, lines, linesByName, sums, row);
        });
        rows->keepWithoutLine(grid, stop ? stop->row : count);
        showRows(grid, std::move(rows), std::move(stop), receipts, order);
    }

private:
    // The receipt fields shown, and their columns: the first six columns a row is written in.
    static constexpr std::array<const char16_t*, 6> fieldNames = {u"NAKL", u"NCHTO", u"DOST",
                                                                  u"NKOL", u"NKL",   u"CI"};
    static constexpr int order[] = {ColWaybill,     ColName,     ColDate,        ColAccepted,
                                    ColStorekeeper, ColWorkshop, ColOutstanding, ColAmount};
    static constexpr int nameField = 1;

    AcceptedRows(const store::TQuery& receipts, const store::TTable& lines,
                 const store::TextFormat& format)
        : LoadedRows(receipts.RecordCount()), m_receipts(receipts.resultRows()),
          m_lines(lines.resultRows()), m_handedOver(lines, QStringLiteral("KOL")),
          m_price(lines, QStringLiteral("OCN")), m_format(format),
          m_line(size_t(receipts.RecordCount())), m_amount(size_t(receipts.RecordCount()))
    {
        for (const char16_t* name : fieldNames)
            m_fields.emplace_back(receipts, QString::fromUtf16(name));
    }

    // Reads a receipt as the record-by-record reading writes its cells (in the order above):
    // its own fields, then, when a line's name begins with its product name, the line's
    // handed-over quantity and the amount at the line's price.
    std::optional<Stop> readReceipt(store::TQuery& receipts, store::TTable& lines,
                                    const FirstByPrefix& linesByName,
                                    const acceptance::AcceptedSums& sums, int row)
    {
        const store::ResultRows& result = *m_receipts;
        if (m_fields[nameField].error)
            return missingField(0, m_fields[nameField]);
        qint64 productTotal = 0;
        try {
            productTotal = sums.ofProduct(receipts, row + 1);
        } catch (...) {
            return caught(0, std::current_exception()); // a receipt quantity that does not convert
        }
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].error)
                return missingField(int(i), m_fields[i]);
            if (!convertsToText(result, row, m_fields[i].index))
                return notText(int(i), receipts, row + 1, m_fields[i]);
        }
        const int line = linesByName.lineOf(row);
        m_line[size_t(row)] = line;
        if (line == 0)
            return std::nullopt;
        if (m_handedOver.error)
            return missingField(6, m_handedOver);
        if (!convertsToText(*m_lines, line - 1, m_handedOver.index))
            return notText(6, lines, line, m_handedOver);
        if (m_price.error)
            return missingField(7, m_price);
        const Value price = m_lines->table().fieldValue(m_lines->record(line - 1), m_price.index);
        const std::optional<double> number = store::tryToNumber(price, m_format);
        if (!number)
            return Stop{7, [price, format = m_format] {
                            store::toNumber(price, format);
                        }};
        const double amount = static_cast<double>(productTotal) * *number;
        if (!std::isfinite(amount))
            return Stop{7, [amount, format = m_format] {
                            store::toText(Value::number(amount), format);
                        }};
        m_amount[size_t(row)] = amount;
        return std::nullopt;
    }

    // What the grid shows where one of the first rows read has no line stays.
    void keepWithoutLine(const platform::TextGrid& grid, int rows)
    {
        for (int row = 0; row < rows; ++row) {
            if (m_line[size_t(row)] != 0)
                continue;
            for (const int column : {ColOutstanding, ColAmount}) {
                QString text = grid.cell(column, row + 1);
                if (!text.isEmpty())
                    m_withoutLine.insert(keptKey(row, column), std::move(text));
            }
        }
    }

    QString readText(qsizetype row, int column) const override
    {
        const int line = m_line[size_t(row)];
        switch (column) {
        case ColOutstanding:
            return line > 0 ? resultText(*m_lines, line - 1, m_handedOver.index, m_format)
                            : m_withoutLine.value(keptKey(row, column));
        case ColAmount:
            return line > 0 ? store::toText(Value::number(m_amount[size_t(row)]), m_format)
                            : m_withoutLine.value(keptKey(row, column));
        default:
            break;
        }
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (order[i] == column)
                return resultText(*m_receipts, row, m_fields[i].index, m_format);
        }
        return {};
    }

    static qsizetype keptKey(qsizetype row, int column)
    {
        return row * 2 + (column == ColAmount ? 1 : 0);
    }

    std::shared_ptr<const store::ResultRows> m_receipts;
    std::shared_ptr<const store::ResultRows> m_lines;
    std::vector<LoadField> m_fields;
    LoadField m_handedOver;
    LoadField m_price;
    store::TextFormat m_format;
    std::vector<int> m_line; // the waybill line's record number; 0: none
    std::vector<double> m_amount;
    QHash<qsizetype, QString> m_withoutLine;
};

} // namespace

void showAcceptedRows(store::TQuery& receipts, store::TTable& lines,
                      const FirstByPrefix& linesByName, const acceptance::AcceptedSums& sums,
                      platform::TextGrid& grid, const store::TextFormat& format)
{
    AcceptedRows::show(receipts, lines, linesByName, sums, grid, format);
}

} // namespace receipts::gridrows
