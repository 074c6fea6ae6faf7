#pragma once

// The rows the receipts window's grid shows from the sets a load has read, produced when the
// grid shows them: the worksheet's and the accepted view's. Used by the loads alone.
//
// A load reads every row of its set once, in parts side by side. Where a row does not read (a
// value that does not turn into text, a quantity that does not convert, a field missing from
// the set), the load stops there as reading the set record by record would: the rows before it
// show what they read, the row itself the cells that reading writes before it stops, and the
// grid's own texts elsewhere; then the error is raised with the set left on that row.

#include "platform/textgrid.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/parts.h"
#include "store/text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace receipts {

namespace acceptance {
class AcceptedSums;
class HandedOverSums;
} // namespace acceptance

namespace gridrows {

// A field of a result row as the worksheet shows it, for a value that turns into text (a text
// without its trailing blanks); empty for one that does not.
QString resultText(const store::ResultRows& rows, qsizetype row, int field,
                   const store::TextFormat& format);

// Whether the field of a result row turns into text (as store::tryToText has it: every value
// but Null and a number that is not finite). A readable text field always does, without being
// decoded.
bool convertsToText(const store::ResultRows& rows, qsizetype row, int field);

// A field a load reads from its set, looked up once: its index in the set's records, or the
// error that reading it raises (not in the set, or of a type not read). A row raises that error
// where it reads the field, so a set without rows raises nothing.
struct LoadField
{
    LoadField(const store::DataSet& set, QString fieldName);

    QString name;
    int index = -1;
    std::exception_ptr error;
};

// Where the reading of a row stopped: how many of the row's cells, in the order the load
// writes them, were written before, and what raises its error.
struct Stop
{
    int written = 0;
    std::function<void()> raise;
};

// The stop at a field that reading the row cannot find.
Stop missingField(int written, const LoadField& field);
// The stop at a field whose value does not turn into text: DataSet::FieldText raises it, with
// the set on that row (recNo from 1), so that the message names the table and the record.
Stop notText(int written, store::DataSet& set, int recNo, const LoadField& field);
// The stop at the error e, caught while reading the row.
Stop caught(int written, std::exception_ptr e);

struct RowStop
{
    int row; // from 0
    Stop stop;
};

// Reads rows 0..count-1 with read(row), which gives the Stop where a row does not read, in
// parts side by side; the first row in order that stopped.
template <typename Read> std::optional<RowStop> firstStop(int count, Read read)
{
    const int parts = store::partsFor(count);
    std::vector<std::optional<RowStop>> stops(static_cast<size_t>(parts));
    const std::exception_ptr error = store::runParts(parts, [&](int part) {
        const int end = int(qint64(count) * (part + 1) / parts);
        for (int row = int(qint64(count) * part / parts); row < end; ++row) {
            if (std::optional<Stop> stop = read(row)) {
                stops[size_t(part)] = RowStop{row, std::move(*stop)};
                return;
            }
        }
    });
    if (error)
        std::rethrow_exception(error); // not a row that did not read: those are stops
    for (std::optional<RowStop>& stop : stops) {
        if (stop)
            return std::move(stop);
    }
    return std::nullopt;
}

// The body rows of a load: grid row 1 on shows row 0 on of the set. The rows read are produced
// when the grid shows them; the rows not read (from the stopping row on, and grid row 0 in a
// grid without a heading row) keep what the grid showed there.
class LoadedRows : public platform::RowSource
{
public:
    qsizetype rowCount() const final { return m_lead + m_count; }
    QString text(qsizetype row, int column) const final
    {
        const qsizetype setRow = row - m_lead;
        if (setRow >= 0 && setRow < m_read)
            return readText(setRow, column);
        return m_gridTexts.text(setRow < 0 ? row : row - m_read, column);
    }

protected:
    explicit LoadedRows(int count) : m_count(count), m_read(count) {}

    // The text of a cell of a row that read (or of a cell of the stopping row written before
    // the stop).
    virtual QString readText(qsizetype row, int column) const = 0;

    // Puts the rows into the grid, keeping the texts of keptColumns in the rows the grid had, and
    // then raises the error of the stop, with the set on the stopping row. order: the columns in
    // the order the load writes a row.
    static void showRows(platform::TextGrid& grid, std::shared_ptr<LoadedRows> rows,
                         std::optional<RowStop> stop, store::DataSet& set,
                         std::span<const int> order, std::span<const int> keptColumns = {});

private:
    void keepGridTexts(const platform::TextGrid& grid, const std::optional<RowStop>& stop,
                       std::span<const int> order);

    int m_lead = 0; // grid rows before grid row 1 in the body: 1 without a heading row
    int m_count;
    int m_read; // set rows produced: all of them, or the ones before the stop
    platform::TextRows m_gridTexts;
};

// The worksheet rows of a load from the waybill lines as they were loaded. The outstanding
// quantities are worked out at the load; column 5 shows what the grid showed.
class WorksheetRows final : public LoadedRows
{
public:
    // Shows the rows of the open lines in the grid, or raises the error of the first line that
    // does not read once the grid shows the lines before it. The sums are asked in parts side
    // by side.
    static void show(store::TQuery& lines, platform::TextGrid& grid, QString today,
                     const store::TextFormat& format, const acceptance::AcceptedSums& accepted,
                     const acceptance::HandedOverSums& handedOver);

private:
    static constexpr int order[] = {ColWaybill,     ColName,     ColDate,
                                    ColOutstanding, ColAccepted, ColWorkshop};

    WorksheetRows(const store::TQuery& lines, QString today, const store::TextFormat& format);

    // Reads a line as the record-by-record reading writes its cells (in the order above), and
    // keeps its outstanding quantity.
    std::optional<Stop> readLine(store::TQuery& lines, int row,
                                 const acceptance::AcceptedSums& accepted,
                                 const acceptance::HandedOverSums& handedOver);

    QString readText(qsizetype row, int column) const override;

    std::shared_ptr<const store::ResultRows> m_rows;
    LoadField m_waybill;
    LoadField m_name;
    LoadField m_workshop;
    LoadField m_handedOver;
    QString m_today;
    store::TextFormat m_format;
    std::vector<double> m_outstanding;
};

// What a partial-key locate by product name finds in the waybill table for each receipt: the
// first record in table order whose name (without its trailing blanks) begins with the
// receipt's product name. Each distinct receipt name is a key of a hash; one pass over the lines
// in table order looks up every beginning of a line's name that is as long as some key, and the
// first line that meets a key is that key's line. The pass ends once every key has its line. A
// receipt then finds its line by the exact key of its name.
class FirstByPrefix
{
public:
    // The names of the receipts (the NCHTO field of the open receipts, none when they are not
    // open) against the lines of the open waybill table. Raises what reading the lines' names
    // record by record raises (a field missing from a table that has lines).
    FirstByPrefix(const store::DataSet* receipts, store::DataSet& lines,
                  const store::TextFormat& format);

    // The record number of the line of receipt row (from 0), or 0 when no line's name begins
    // with its name.
    int lineOf(int receiptRow) const
    {
        const int key = m_keyOfRow[size_t(receiptRow)];
        return key == nullKey ? m_firstNamedLine : key == noKey ? 0 : lineOfKey(key);
    }

    // The receipts of one product name, so that what is the same for all of them is worked out
    // once: the distinct names read as text are numbered 0..keyCount()-1 in the order of their
    // first receipts. keyOf gives a receipt row's number, or -1 for a blank name or one not read
    // here.
    int keyCount() const { return int(m_keyAt.size()); }
    int keyOf(int receiptRow) const { return std::max(m_keyOfRow[size_t(receiptRow)], -1); }
    int firstRowOf(int key) const { return m_firstRowOfKey[size_t(key)]; }
    // The products of the receipts, for their accepted sums: a row's key number, keyCount() for
    // a blank name (the blank names are one product), -1 for every row where the names are not
    // read from a character field (whose texts meet as the engine compares them: a number's
    // text may stand for more than one number).
    std::vector<int> productOfRows() const
    {
        std::vector<int> products(m_keyOfRow.size(), -1);
        if (!m_namesOfCharacters)
            return products;
        for (size_t row = 0; row < products.size(); ++row) {
            const int key = m_keyOfRow[row];
            products[row] = key == nullKey ? keyCount() : std::max(key, -1);
        }
        return products;
    }
    int lineOfKey(int key) const { return lineAt(m_keyAt[size_t(key)]); }

private:
    static constexpr int nullKey = -2; // a receipt without a name (a blank field)
    static constexpr int noKey = -1;   // a receipt whose name is not read here

    // A key is kept where it begins in m_keys: its line (two units, 0 until found), its length
    // (two units), its number (two units) and its text, so that a look-up reads one place for
    // all of them.
    static constexpr size_t keyHead = 6;
    static quint32 pair(char16_t low, char16_t high) { return low | (quint32(high) << 16); }
    int lineAt(size_t at) const { return int(pair(m_keys[at], m_keys[at + 1])); }
    size_t lengthAt(size_t at) const { return pair(m_keys[at + 2], m_keys[at + 3]); }
    int numberAt(size_t at) const { return int(pair(m_keys[at + 4], m_keys[at + 5])); }
    std::u16string_view textAt(size_t at) const
    {
        return std::u16string_view(m_keys).substr(at + keyHead, lengthAt(at));
    }

    // The hash of a text grows by one character at a time, so that every beginning of a line's
    // name has its hash on the way.
    static constexpr quint64 seed = 0xCBF29CE484222325ULL;
    static quint64 step(quint64 hash, char16_t c) { return (hash ^ c) * 0x100000001B3ULL; }
    static quint64 finish(quint64 hash) { return hash ^ (hash >> 29); }
    static quint64 hashOf(std::u16string_view text)
    {
        quint64 hash = seed;
        for (const char16_t c : text)
            hash = step(hash, c);
        return finish(hash);
    }

    void addReceipts(const store::DataSet& receipts, const store::TextFormat& format);
    // The number of the key text (made a key if it is none yet), first met on receipt row.
    int addKey(quint64 hash, std::u16string_view text, int row);
    // A line's name (as long as the longest key at most) and the beginnings of it that may be
    // keys: their hashes and lengths.
    struct Beginnings
    {
        std::u16string name;
        int line = 0; // its record number
        std::vector<std::pair<quint64, size_t>> found;
    };
    void findBeginnings(Beginnings& line) const;
    // Gives the line to the keys its name begins with that have none yet.
    void addLine(const Beginnings& line);
    void readLinesByRecord(store::DataSet& lines, const store::TextFormat& format);

    // Open addressing: where a key begins + 1 (0: a free slot), with the top bit set once the
    // key has its line, and the upper half of its hash, so that most other keys, and the keys
    // already found, are passed over without reading them.
    struct Slot
    {
        quint32 check = 0;
        quint32 key = 0;
    };
    static constexpr quint32 found = 0x80000000U;
    // Room for keys keys at most half full, so that a look-up meets a free slot soon.
    void makeRoom(size_t keys);
    Slot& slotOf(quint64 hash, std::u16string_view text);
    const Slot* slotAddress(quint64 hash) const
    {
        return &m_slots[size_t(hash) & (m_slots.size() - 1)];
    }
    // Both bits of a key in one word, so that a beginning is passed over at one reading.
    size_t filterWord(quint64 hash) const { return size_t(hash >> 20) & (m_filter.size() - 1); }
    static quint64 filterBits(quint64 hash)
    {
        return (quint64(1) << (hash & 63)) | (quint64(1) << ((hash >> 6) & 63));
    }
    bool mayHold(quint64 hash) const
    {
        const quint64 bits = filterBits(hash);
        return (m_filter[filterWord(hash)] & bits) == bits;
    }

    std::u16string m_keys;         // every key, one after another
    std::vector<quint64> m_hashes; // of every key, in their order
    std::vector<quint32> m_keyAt;  // by number: where the key begins in m_keys
    std::vector<int> m_firstRowOfKey;
    std::vector<Slot> m_slots;
    std::vector<quint64> m_filter;   // two bits per key, to pass over most beginnings at once
    std::vector<bool> m_lengthAsked; // by length: whether some key is that long
    std::vector<int> m_keyOfRow;     // the key number of a receipt, or one of the two above
    int m_firstNamedLine = 0;        // the first line a null name finds: any line with a name value
    bool m_namesOfCharacters = false; // whether the receipts' names are a character field's bytes
    qsizetype m_unresolved = 0;
};

// Shows the accepted view's rows from the open receipts and the waybill lines in the grid,
// their lines found by the beginning of the product name, or raises the error of the first
// receipt that does not read once the grid shows the receipts before it.
void showAcceptedRows(store::TQuery& receipts, store::TTable& lines,
                      const FirstByPrefix& linesByName, const acceptance::AcceptedSums& sums,
                      platform::TextGrid& grid, const store::TextFormat& format);

} // namespace gridrows

} // namespace receipts
