/*
 * Generates the benchmark tables from record numbers alone. Each field is computed from its index,
 * by a remainder or by mix with an offset of its own, so a receipt can recompute the waybill line
 * it refers to without reading that table. The catalogue, waybill, receipt and balance tables go
 * through BulkWriter, which creates an empty table, encodes the records in memory and writes them
 * in one go when finish is called. The journal goes through the store's own JournalWriter instead,
 * with a clock set by the loop.
 */
#include "bench/benchtables.h"
#include "tools/productnames.h"

#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "store/journal.h"
#include "store/schemas.h"
#include "store/tables.h"
#include "store/value.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <array>
#include <cstdint>
#include <functional>

namespace bench {

namespace {

using store::ColumnDef;
using store::Value;

// A fixed mix of the record number: the tables depend on nothing but their sizes.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

using tools::letterGroups;
using tools::workshops;
constexpr const auto& words = tools::productWords;

QString baseName(qint64 i)
{
    // Six neighbouring products share a number and differ in their letter group; the last three
    // digits count up once 700000 numbers are used. Product 10 has k = 1, so it gets group 4 and
    // 300001.000, and as 10 % 7 is 3 its word is in capitals. Product 4200000 has k = 700000 and
    // gets 300000.001.
    const qint64 k = i / 6;
    QString word = QString::fromUtf8(words[size_t(mix(std::uint64_t(i)) % words.size())]);
    if (i % 7 == 3)
        word = word.toUpper(); // some supplying systems write names in capitals
    return QStringLiteral("%1.%2.%3 %4")
        .arg(QString::fromUtf8(letterGroups[size_t(i % 6)]))
        .arg(300000 + k % 700000)
        .arg(k / 700000, 3, 10, QLatin1Char('0'))
        .arg(word);
}

// Appends records to a freshly created table in one write and then sets the header's count:
// the bytes are those the engine's own appends would leave.
class BulkWriter
{
public:
    // A table supplied from outside: created with these columns.
    BulkWriter(const QString& path, const QList<ColumnDef>& columns) : m_path(path)
    {
        removeOld();
        store::DbfTable::create(path, columns);
        open();
    }

    // A table the program writes: created the way the program creates it.
    BulkWriter(const QString& folder, const QString& fileName, const QString& createName,
               const QString& columns)
        : m_path(folder + fileName)
    {
        removeOld();
        store::TQuery query(store::Environment{folder, m_format});
        store::createTable(query, createName, columns);
        open();
    }

    // Values must come in the order of the table's columns; fields past the end of the list keep
    // their blank content. Records gather in memory, and the file stays an empty table until
    // finish is called.
    void append(const QList<Value>& values)
    {
        QByteArray record = m_blank;
        for (int field = 0; field < values.size(); ++field)
            m_table->encodeField(record, field, values[field], m_format);
        m_data.append(record);
        ++m_count;
    }

    void finish()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadWrite))
            throw store::TableFileError(QStringLiteral("Нельзя открыть %1").arg(m_path));
        // A new table is its header followed by one end marker. The records start on that byte,
        // and a new marker goes after the last of them.
        const qint64 headerEnd = file.size() - 1; // before the end marker
        m_data.append(char(0x1A));
        // Bytes 4 to 7 of a dBASE header hold the record count, lowest byte first: 100000 is
        // 0x000186A0 and is written as A0 86 01 00.
        const auto count = quint32(m_count);
        const char le[4] = {char(count & 0xFF), char((count >> 8) & 0xFF),
                            char((count >> 16) & 0xFF), char((count >> 24) & 0xFF)};
        if (!file.seek(headerEnd) || file.write(m_data) != m_data.size() || !file.seek(4) ||
            file.write(le, 4) != 4)
            throw store::TableFileError(QStringLiteral("Нельзя записать %1").arg(m_path));
    }

private:
    void removeOld() const
    {
        if (QFile::exists(m_path) && !QFile::remove(m_path))
            throw store::TableFileError(QStringLiteral("Нельзя заменить файл %1").arg(m_path));
    }
    void open()
    {
        m_table = std::make_unique<store::DbfTable>(m_path);
        m_blank = m_table->blankRecord();
    }

    QString m_path;
    std::unique_ptr<store::DbfTable> m_table;
    QByteArray m_blank;
    QByteArray m_data;
    qint64 m_count = 0;
    store::TextFormat m_format; // numbers and dates go over as values, the format is not used
};

QString productCode(qint64 i)
{
    // The step of 137 is larger than the added 0..99, so codes rise with i and never repeat:
    // product 0 lies in 8000000000..8000000099, product 1 in 8000000137..8000000236.
    return QString::number(8000000000LL + 137LL * i + qint64(mix(std::uint64_t(i) + 7) % 100));
}

double productWeight(qint64 i)
{
    // From 0.001 to 500.000, in thousandths.
    return double(1 + mix(std::uint64_t(i) + 11) % 500000) / 1000.0;
}

QString orderCode(qint64 i)
{
    return QString::number(100000 + mix(std::uint64_t(i) + 13) % 900000);
}

} // namespace

QString productName(qint64 i)
{
    // Product i - 1 is never a variant itself, so its full name is the beginning of this one.
    // Product 4 is the name of product 3 with " исп.2", product 9 that of product 8 with " исп.1".
    if (i % 5 == 4)
        return baseName(i - 1) + QStringLiteral(" исп.") + QString::number(1 + i % 3);
    return baseName(i);
}

double productPrice(qint64 i)
{
    // From 1.00 to 20000.99, in hundredths.
    return double(100 + mix(std::uint64_t(i) + 3) % 2000000) / 100.0;
}

QString productWorkshop(qint64 i)
{
    return QString::fromLatin1(workshops[size_t(i % 5)]);
}

int waybillNumber(qint64 line)
{
    return int(1 + (line / 4) % 9999);
}

qint64 waybillProduct(qint64 line, qint64 products)
{
    // The lower bound of 1 avoids a remainder by zero; with no products the result is 0.
    return qint64(mix(std::uint64_t(line) + 17) % std::uint64_t(qMax<qint64>(products, 1)));
}

void writeCatalogue(const QString& folder, qint64 count)
{
    BulkWriter writer(folder + store::tables::catalogFile, store::tables::catalogFields);
    for (qint64 i = 0; i < count; ++i)
        writer.append({Value::text(productName(i)), Value::text(productCode(i)),
                       Value::number(productPrice(i)), Value::number(productWeight(i)),
                       Value::text(QStringLiteral("01")), Value::text(productWorkshop(i)),
                       Value::text(orderCode(i))});
    writer.finish();
}

void writeWaybills(const QString& folder, qint64 count, qint64 products)
{
    BulkWriter writer(folder + store::tables::waybillFile, store::tables::waybillFields);
    for (qint64 line = 0; line < count; ++line) {
        const qint64 p = waybillProduct(line, products);
        writer.append({Value::number(waybillNumber(line)), Value::text(productName(p)),
                       Value::number(double(10 + mix(std::uint64_t(line) + 19) % 500)),
                       Value::text(productWorkshop(p)), Value::number(productPrice(p))});
    }
    writer.finish();
}

void writeReceipts(const QString& folder, qint64 count, qint64 waybillLines, qint64 products)
{
    BulkWriter writer(folder, store::tables::receiptFile, store::tables::receiptCreateName,
                      store::tables::receiptColumns);
    const QDate first(2026, 11, 20);
    for (qint64 r = 0; r < count; ++r) {
        // Picks the waybill line this receipt is against; several receipts may pick the same one.
        // Number, name and workshop match the waybill table only if waybillLines and products are
        // the values writeWaybills was given.
        const qint64 line =
            qint64(mix(std::uint64_t(r) + 23) % std::uint64_t(qMax<qint64>(waybillLines, 1)));
        const qint64 p = waybillProduct(line, products);
        // Dates run from 20 November to 19 December 2026, before the day sessionFor sets as today.
        // toInt drops any leading zero of the workshop code.
        writer.append({Value::number(double(1 + r % 5)),
                       Value::text(QString::number(waybillNumber(line))),
                       Value::text(productName(p)), Value::date(first.addDays(r % 30)),
                       Value::number(double(10 + r % 400)), Value::number(double(1 + r % 7)),
                       Value::text(QString::number(productWorkshop(p).toInt()))});
    }
    writer.finish();
}

void writeBalances(const QString& folder, qint64 count)
{
    BulkWriter writer(folder, store::tables::balanceFile, store::tables::balanceCreateName,
                      store::tables::balanceColumns);
    const QDate date(2026, 12, 1);
    // The first field runs from 0000 to 9999 and then repeats. Name, price, weight and codes come
    // from the same functions as in the catalogue, so record i agrees with product i there.
    for (qint64 i = 0; i < count; ++i)
        writer.append({Value::text(QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0'))),
                       Value::date(date), Value::text(productCode(i)), Value::text(productName(i)),
                       Value::number(productPrice(i)), Value::number(productWeight(i)),
                       Value::text(QString::number(1 + i % 5)), Value::text(QStringLiteral("72")),
                       Value::text(QStringLiteral("01")), Value::text(productWorkshop(i)),
                       Value::number(double(1 + i % 900)), Value::text(orderCode(i))});
    writer.finish();
}

void writeJournal(const QString& folder, qint64 count)
{
    QFile::remove(folder + store::tables::journalFile);
    store::TQuery query(store::Environment{folder, store::TextFormat::russian(2026)});
    store::JournalWriter writer(
        folder,
        [&] {
            store::createTable(query, store::tables::journalCreateName,
                               store::tables::journalColumns);
        },
        store::Workstation{QStringLiteral("СКЛАД-1"), QStringLiteral("ardinova")});
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    QDateTime at = start;
    // The clock reads the variable by reference, so each pass must set it before appending its
    // entry.
    writer.setClock([&at] { return at; });
    constexpr std::array operations = {
        store::JournalOperation::Added, store::JournalOperation::Changed,
        store::JournalOperation::Deleted, store::JournalOperation::Reversed};
    // Until release, the loop commits for itself after each 100000 entries; of 250000 entries, the
    // last 50000 are left to release.
    writer.hold();
    for (qint64 i = 0; i < count; ++i) {
        at = start.addSecs(30 * i);
        store::JournalEntry entry;
        entry.operation = operations[size_t(i % 4)];
        // Reversals go to the receipt table whatever the index; other operations go there for
        // every third entry. Entry 7 is a reversal and so a receipt, entry 5 is a change to a
        // balance.
        const bool receipt = entry.operation == store::JournalOperation::Reversed || i % 3 == 0;
        entry.table = receipt ? store::tables::receiptFile : store::tables::balanceFile;
        entry.storekeeper = QString::number(1 + i % 5);
        (receipt ? entry.waybill : entry.card) =
            QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        entry.product = productName(i % 100000);
        entry.date = QDate(2026, 1, 1).addDays(int(i % 365));
        const double quantity = double(1 + i % 900);
        // An addition has just the quantity after, a deletion just the one before. Changes and
        // reversals have both, the second being half the first: entry 1 is a change from 2 to 1.
        if (entry.operation != store::JournalOperation::Added)
            entry.before = quantity;
        if (entry.operation != store::JournalOperation::Deleted)
            entry.after =
                entry.operation == store::JournalOperation::Added ? quantity : quantity / 2;
        if (entry.operation == store::JournalOperation::Reversed)
            entry.reason = QStringLiteral("принято по ошибке");
        writer.append(entry);
        if ((i + 1) % 100000 == 0)
            writer.commit();
    }
    writer.release();
}

} // namespace bench
