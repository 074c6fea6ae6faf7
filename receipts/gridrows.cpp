#include "receipts/gridrows.h"

#include "receipts/acceptance.h"
#include "store/codepage.h"
#include "store/errors.h"

#include <QHash>

#include <bit>
#include <mutex>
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
    for (const quint64 hash : m_hashes)
        m_filter[filterWord(hash)] |= filterBits(hash);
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
    // The beginnings of a line's name are found a few lines ahead of their look-ups, and their
    // slots asked of the memory meanwhile; the lines are still given to the keys in table order.
    constexpr size_t ahead = 4;
    std::array<Beginnings, ahead> waiting; // waiting[(first + k) % ahead] for k < filled
    size_t first = 0, filled = 0;
    int next = 0; // the next line to read
    // Reads the next line with a name into the free place after the waiting ones.
    const auto readNext = [&] {
        for (; next < count; ++next) {
            const QByteArrayView bytes = store::comparedFieldBytes(rows->record(next), info);
            if (bytes.isEmpty())
                continue; // a null name: only a null name begins it, and that finds the first line
            Beginnings& line = waiting[(first + filled) % ahead];
            // Only the beginnings as long as some key are looked up.
            const size_t length = std::min(size_t(bytes.size()), m_lengthAsked.size() - 1);
            line.name.resize(length);
            for (size_t i = 0; i < length; ++i)
                line.name[i] = decode[uchar(bytes[qsizetype(i)])];
            line.line = next + 1;
            findBeginnings(line);
            ++next;
            ++filled;
            return;
        }
    };
    while (filled < ahead && next < count)
        readNext();
    while (filled > 0 && m_unresolved > 0) {
        addLine(waiting[first]);
        first = (first + 1) % ahead;
        --filled;
        readNext();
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
    makeRoom(size_t(count));
    const store::FieldInfo& info = rows->table().fields()[size_t(field)];
    if (info.readable && info.type == 'C') {
        m_namesOfCharacters = true;
        const std::array<char16_t, 256>& decode =
            store::codePageTables(rows->table().codePage()).decode;
        // Room for every name being another, so that the keys are never moved while they grow.
        m_keys.reserve(size_t(count) * (keyHead + size_t(info.width)));
        // The names are read a few rows ahead of their look-ups, and the slots they look up
        // asked of the memory meanwhile: the hash is far larger than the caches, and a look-up
        // that waits for its slot each time waits most of the pass.
        constexpr int ahead = 8;
        struct Named
        {
            std::u16string text;
            quint64 hash = 0;
            bool blank = false;
        };
        std::array<Named, ahead> named;
        const auto read = [&](int row) {
            Named& name = named[size_t(row % ahead)];
            const QByteArrayView bytes = store::comparedFieldBytes(rows->record(row), info);
            name.blank = bytes.isEmpty();
            name.text.resize(size_t(bytes.size()));
            for (qsizetype i = 0; i < bytes.size(); ++i)
                name.text[size_t(i)] = decode[uchar(bytes[i])];
            name.hash = hashOf(name.text);
            __builtin_prefetch(slotAddress(name.hash));
        };
        for (int row = 0; row < std::min(count, ahead); ++row)
            read(row);
        for (int row = 0; row < count; ++row) {
            const Named& name = named[size_t(row % ahead)];
            m_keyOfRow[size_t(row)] = name.blank ? nullKey : addKey(name.hash, name.text, row);
            if (row + ahead < count)
                read(row + ahead);
        }
        return;
    }
    for (int row = 0; row < count; ++row) {
        const std::optional<QString> name =
            store::tryToText(rows->table().fieldValue(rows->record(row), field), format);
        if (name) // one that does not turn into text stops its receipt before the line is looked
                  // for
            m_keyOfRow[size_t(row)] =
                name->isNull() ? nullKey : addKey(hashOf(viewOf(*name)), viewOf(*name), row);
    }
}

FirstByPrefix::Slot& FirstByPrefix::slotOf(quint64 hash, std::u16string_view text)
{
    const size_t mask = m_slots.size() - 1;
    const auto check = quint32(hash >> 32);
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.key == 0 ||
            (slot.check == check && textAt(size_t((slot.key & ~found) - 1)) == text))
            return slot;
    }
}

void FirstByPrefix::makeRoom(size_t keys)
{
    const size_t size = std::bit_ceil(std::max<size_t>(1024, keys * 2));
    if (size <= m_slots.size())
        return;
    // The keys are placed again by their hashes alone, every one of them distinct.
    m_slots.assign(size, Slot{});
    const size_t mask = m_slots.size() - 1;
    for (size_t key = 0; key < m_hashes.size(); ++key) {
        const quint64 kept = m_hashes[key];
        size_t i = size_t(kept) & mask;
        while (m_slots[i].key != 0)
            i = (i + 1) & mask;
        m_slots[i] = Slot{quint32(kept >> 32), m_keyAt[key] + 1};
    }
}

int FirstByPrefix::addKey(quint64 hash, std::u16string_view text, int row)
{
    makeRoom(m_hashes.size() + 1);
    Slot& slot = slotOf(hash, text);
    if (slot.key != 0)
        return numberAt(slot.key - 1);
    const size_t at = m_keys.size();
    const auto length = quint32(text.size());
    const auto number = quint32(m_keyAt.size());
    m_keys.append({char16_t(0), char16_t(0), char16_t(length & 0xFFFF), char16_t(length >> 16),
                   char16_t(number & 0xFFFF), char16_t(number >> 16)});
    m_keys.append(text);
    m_hashes.push_back(hash);
    m_keyAt.push_back(quint32(at));
    m_firstRowOfKey.push_back(row);
    if (m_lengthAsked.size() <= text.size())
        m_lengthAsked.resize(text.size() + 1, false);
    m_lengthAsked[text.size()] = true;
    slot = Slot{quint32(hash >> 32), quint32(at) + 1};
    return int(number);
}

void FirstByPrefix::findBeginnings(Beginnings& line) const
{
    line.found.clear();
    const size_t length = std::min(line.name.size(), m_lengthAsked.size() - 1);
    quint64 hash = seed;
    for (size_t i = 0;; ++i) {
        const quint64 finished = finish(hash);
        if (m_lengthAsked[i] && mayHold(finished)) {
            line.found.push_back({finished, i});
            __builtin_prefetch(slotAddress(finished));
        }
        if (i == length)
            break;
        hash = step(hash, line.name[i]);
    }
}

void FirstByPrefix::addLine(const Beginnings& line)
{
    const size_t mask = m_slots.size() - 1;
    for (const auto& [hash, length] : line.found) {
        // Only a key without its line yet is compared: a key found before keeps its line.
        const auto check = quint32(hash >> 32);
        const std::u16string_view beginning = std::u16string_view(line.name).substr(0, length);
        for (size_t s = size_t(hash) & mask; m_slots[s].key != 0; s = (s + 1) & mask) {
            Slot& slot = m_slots[s];
            if (slot.check != check || (slot.key & found) || textAt(slot.key - 1) != beginning)
                continue;
            m_keys[slot.key - 1] = char16_t(quint32(line.line) & 0xFFFF);
            m_keys[slot.key] = char16_t(quint32(line.line) >> 16);
            slot.key |= found;
            --m_unresolved;
            break;
        }
    }
}

void FirstByPrefix::readLinesByRecord(store::DataSet& lines, const store::TextFormat& format)
{
    // A name field that is not of characters (or not in the table) is read as a locate reads it,
    // value by value, with the errors that reading raises.
    Beginnings beginnings;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const Value name = lines.FieldByName(productField);
        if (name.isNull())
            continue; // no value: no text begins it
        if (m_firstNamedLine == 0)
            m_firstNamedLine = lines.RecNo();
        const QString text =
            name.kind() == Value::Kind::Text ? name.textValue() : store::toText(name, format);
        if (!text.isNull()) {
            beginnings.name = viewOf(store::withoutTrailingBlanks(text));
            beginnings.line = lines.RecNo();
            findBeginnings(beginnings);
            addLine(beginnings);
        }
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
        rows->m_productOfRow = linesByName.productOfRows();
        rows->m_productTotals = acceptance::AcceptedSums::ofProducts(
            receipts, rows->m_productOfRow, linesByName.keyCount() + 1, format);
        rows->readLinesOfNames(lines, linesByName);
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

    // What every receipt of one product name reads from its line: the line and its price, or
    // where reading the line stops (its handed-over quantity that does not turn into text, a
    // price that does not convert, a field missing from the waybill table).
    struct LineRead
    {
        int line = 0; // the record number; 0: none
        double price = 0;
        std::optional<Stop> stop;
    };

    // What the receipts of one product name read: its line, as readLine has it, and the amount
    // of each of them at the line's price.
    struct LineOfName
    {
        double price = 0;
        double amount = 0; // of each receipt of the name's product
        int line = 0;
        int stop = -1;            // in m_lineStops; -1: the line reads
        bool totalFailed = false; // a quantity of the product does not convert
    };

    LineRead readLine(store::TTable& lines, int line) const
    {
        LineRead read{line, 0, std::nullopt};
        if (line == 0)
            return read;
        if (m_handedOver.error)
            read.stop = missingField(6, m_handedOver);
        else if (!convertsToText(*m_lines, line - 1, m_handedOver.index))
            read.stop = notText(6, lines, line, m_handedOver);
        else if (m_price.error)
            read.stop = missingField(7, m_price);
        if (read.stop)
            return read;
        const Value price = m_lines->table().fieldValue(m_lines->record(line - 1), m_price.index);
        const std::optional<double> number = store::tryToNumber(price, m_format);
        if (!number)
            read.stop = Stop{7, [price, format = m_format] {
                                 store::toNumber(price, format);
                             }};
        else
            read.price = *number;
        return read;
    }

    // The line of every product name read once, in parts side by side, rather than once for each
    // of its receipts, with the amount of its receipts at the line's price: the lines lie all
    // over the waybill table, and their records are asked of the memory a few names ahead.
    void readLinesOfNames(store::TTable& lines, const FirstByPrefix& linesByName)
    {
        const int names = linesByName.keyCount();
        m_lineOfName.resize(size_t(names));
        const int parts = store::partsFor(names);
        const std::exception_ptr error = store::runParts(parts, [&](int part) {
            constexpr int ahead = 8;
            const int end = int(qint64(names) * (part + 1) / parts);
            for (int name = int(qint64(names) * part / parts); name < end; ++name) {
                if (name + ahead < end) {
                    if (const int line = linesByName.lineOfKey(name + ahead); line > 0)
                        __builtin_prefetch(m_lines->record(line - 1).data());
                }
                LineRead read = readLine(lines, linesByName.lineOfKey(name));
                const acceptance::AcceptedSums::ProductTotal& total = m_productTotals[size_t(name)];
                m_lineOfName[size_t(name)] =
                    LineOfName{read.price, static_cast<double>(total.total) * read.price, read.line,
                               -1, bool(total.error)};
                if (read.stop) {
                    const std::lock_guard<std::mutex> lock(m_stopsMutex);
                    m_lineOfName[size_t(name)].stop = int(m_lineStops.size());
                    m_lineStops.push_back(std::move(*read.stop));
                }
            }
        });
        if (error)
            std::rethrow_exception(error);
    }

    // Reads a receipt as the record-by-record reading writes its cells (in the order above):
    // its own fields, then, when a line's name begins with its product name, the line's
    // handed-over quantity and the amount at the line's price.
    std::optional<Stop> readReceipt(store::TQuery& receipts, store::TTable& lines,
                                    const FirstByPrefix& linesByName,
                                    const acceptance::AcceptedSums& sums, int row)
    {
        if (m_fields[nameField].error)
            return missingField(0, m_fields[nameField]);
        // The receipts are read in order, their names all over the names read: the name of a
        // receipt a few rows on is asked of the memory now.
        constexpr int ahead = 8;
        if (row + ahead < int(m_productOfRow.size())) {
            if (const int later = linesByName.keyOf(row + ahead); later >= 0)
                __builtin_prefetch(&m_lineOfName[size_t(later)]);
        }
        const int product = m_productOfRow[size_t(row)];
        const int name = linesByName.keyOf(row);
        if (product >= 0 && product == name) // a name's own product: all of it read by name
            return readReceiptOfName(receipts, m_lineOfName[size_t(name)], row);
        qint64 productTotal = 0;
        if (product >= 0) {
            const acceptance::AcceptedSums::ProductTotal& total = m_productTotals[size_t(product)];
            if (total.error)
                return caught(0, total.error); // a receipt quantity that does not convert
            productTotal = total.total;
        } else {
            try {
                productTotal = sums.ofProduct(receipts, row + 1);
            } catch (...) {
                return caught(0, std::current_exception());
            }
        }
        if (std::optional<Stop> stop = readFields(receipts, row))
            return stop;
        double price = 0;
        if (name >= 0) {
            const LineOfName& read = m_lineOfName[size_t(name)];
            m_line[size_t(row)] = read.line;
            if (read.line == 0)
                return std::nullopt;
            if (read.stop >= 0)
                return m_lineStops[size_t(read.stop)];
            price = read.price;
        } else { // a blank name (which finds the first line) or one not read as a name
            LineRead read = readLine(lines, linesByName.lineOf(row));
            m_line[size_t(row)] = read.line;
            if (read.line == 0)
                return std::nullopt;
            if (read.stop)
                return std::move(read.stop);
            price = read.price;
        }
        return keepAmount(row, static_cast<double>(productTotal) * price);
    }

    // readReceipt for a receipt whose name's product, line and amount were read with its name.
    std::optional<Stop> readReceiptOfName(store::TQuery& receipts, const LineOfName& read, int row)
    {
        if (read.totalFailed)
            return caught(0, m_productTotals[size_t(m_productOfRow[size_t(row)])].error);
        if (std::optional<Stop> stop = readFields(receipts, row))
            return stop;
        m_line[size_t(row)] = read.line;
        if (read.line == 0)
            return std::nullopt;
        if (read.stop >= 0)
            return m_lineStops[size_t(read.stop)];
        return keepAmount(row, read.amount);
    }

    // The receipt's own fields, in the order they are written.
    std::optional<Stop> readFields(store::TQuery& receipts, int row) const
    {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].error)
                return missingField(int(i), m_fields[i]);
            if (!convertsToText(*m_receipts, row, m_fields[i].index))
                return notText(int(i), receipts, row + 1, m_fields[i]);
        }
        return std::nullopt;
    }

    std::optional<Stop> keepAmount(int row, double amount)
    {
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
    std::vector<LineOfName> m_lineOfName; // by FirstByPrefix's number of the name
    std::vector<int> m_productOfRow;      // FirstByPrefix's number of a receipt's product
    std::vector<acceptance::AcceptedSums::ProductTotal> m_productTotals; // by that number
    std::vector<Stop> m_lineStops;
    std::mutex m_stopsMutex;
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
