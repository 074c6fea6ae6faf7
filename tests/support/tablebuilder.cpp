/*
 * Builds table files byte by byte for tests, with chosen parts altered on request. The setters
 * return the builder for chaining; bytes lays out header, field descriptors, records and tail, and
 * write stores the result in a folder. Records are encoded as they are added, so fields and text
 * encoding must be set before the first record. The functions at the end give empty tables with
 * the fields the program uses.
 */
#include "tests/support/tablebuilder.h"

#include "store/schemas.h"
#include "store/sql.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <stdexcept>
#include <tuple>

namespace testsupport {

TableBuilder::TableBuilder(QString fileName) : m_fileName(std::move(fileName)) {}

TableBuilder& TableBuilder::version(quint8 versionByte)
{
    m_version = versionByte;
    return *this;
}

TableBuilder& TableBuilder::languageDriver(quint8 ldid)
{
    // Changes only the mark in the header, not how texts are encoded, so a test can make the two
    // disagree.
    m_ldid = ldid;
    return *this;
}

// Sets the header mark and the text encoding together so that they agree; a later languageDriver
// or textEncoding call changes one of them alone.
TableBuilder& TableBuilder::codePage(store::CodePage codePage)
{
    const bool dos = codePage == store::CodePage::Dos866;
    m_ldid = dos ? 0x65 : 0xC9;
    m_encoding = codePage;
    return *this;
}

TableBuilder& TableBuilder::textEncoding(store::CodePage codePage)
{
    m_encoding = codePage;
    return *this;
}

TableBuilder& TableBuilder::field(const QString& name, char type, int width, int decimals)
{
    m_fields.append({name, type, width, decimals});
    return *this;
}

TableBuilder& TableBuilder::fields(const QList<store::ColumnDef>& columns)
{
    for (const store::ColumnDef& column : columns)
        field(column.name, column.type, column.width, column.decimals);
    return *this;
}

TableBuilder& TableBuilder::record(const QStringList& texts)
{
    m_records.append(encodeRecord(texts, ' '));
    return *this;
}

TableBuilder& TableBuilder::deletedRecord(const QStringList& texts)
{
    // The first byte of a record is its flag: '*' for a deleted record, a space for a live one.
    m_records.append(encodeRecord(texts, '*'));
    return *this;
}

// Taken as it is, without padding or a length check: the caller supplies the flag and the full
// width, and another length shifts the records after it.
TableBuilder& TableBuilder::rawRecord(const QByteArray& bytesWithFlag)
{
    m_records.append(bytesWithFlag);
    return *this;
}

TableBuilder& TableBuilder::headerLength(int length)
{
    // Changes only the number written into the header, not the header's real size; recordLength
    // and recordCount likewise leave the data alone.
    m_headerLength = length;
    return *this;
}

TableBuilder& TableBuilder::recordLength(int length)
{
    m_recordLength = length;
    return *this;
}

TableBuilder& TableBuilder::recordCount(quint32 count)
{
    m_recordCount = count;
    return *this;
}

TableBuilder& TableBuilder::headerByte(int offset, quint8 value)
{
    m_headerBytes[offset] = value;
    return *this;
}

TableBuilder& TableBuilder::descriptorByte(int field, int offset, quint8 value)
{
    // The field is counted from 0 in the order added.
    m_descriptorBytes.append({field, offset, value});
    return *this;
}

TableBuilder& TableBuilder::extraHeaderBytes(int count)
{
    m_extraHeaderBytes = count;
    return *this;
}

TableBuilder& TableBuilder::withoutTerminator()
{
    m_terminator = false;
    return *this;
}

TableBuilder& TableBuilder::withoutEndMarker()
{
    m_endMarker = false;
    return *this;
}

TableBuilder& TableBuilder::truncateBy(int count)
{
    m_truncateBy = count;
    return *this;
}

TableBuilder& TableBuilder::trailingBytes(const QByteArray& bytes)
{
    m_trailing = bytes;
    return *this;
}

QByteArray TableBuilder::encodeRecord(const QStringList& texts, char flag) const
{
    QByteArray out(1, flag);
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const Field& f = m_fields.at(i);
        // A field without a text is left blank, and texts beyond the last field are ignored.
        QByteArray text =
            i < texts.size() ? store::encodeText(texts.at(i), m_encoding) : QByteArray();
        // Cuts bytes after encoding, not characters, and keeps the padding below from going
        // negative.
        text.truncate(f.width);
        const QByteArray pad(f.width - text.size(), ' ');
        // Numbers are set to the right and other types to the left: in a width of 5, "42" becomes
        // three spaces and "42" for type N, but "42" and three spaces for type C.
        out += (f.type == 'N' || f.type == 'F') ? pad + text : text + pad;
    }
    return out;
}

QByteArray TableBuilder::bytes() const
{
    const bool vfp = m_version >= 0x30 && m_version <= 0x32;
    QByteArray header(32, '\0');
    // Starts at 1 for the flag byte and doubles as the offset of the next field: widths 3 and 5
    // give offsets 1 and 4 and a record length of 9.
    int recordLength = 1;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const Field& f = m_fields.at(i);
        QByteArray d(32, '\0');
        const QByteArray name = f.name.toLatin1().left(11);
        std::memcpy(d.data(), name.constData(), size_t(name.size()));
        d[11] = f.type;
        if (vfp) {
            // Versions 0x30 to 0x32 also carry each field's offset in the record, lowest byte
            // first.
            for (int k = 0; k < 4; ++k)
                d[12 + k] = char((recordLength >> (8 * k)) & 0xFF);
        }
        d[16] = char(f.width & 0xFF);
        d[17] = char(f.decimals & 0xFF);
        // Applied after the normal values, so an override wins over the name, type, width or
        // offset.
        for (const auto& [field, offset, value] : m_descriptorBytes) {
            if (field == i)
                d[offset] = char(value);
        }
        header += d;
        recordLength += f.width;
    }
    if (m_terminator)
        header += '\x0D';
    // Added before the header length is taken, so it counts: two fields give 32 + 64 + 1 = 97
    // bytes, or 360 with the 263-byte block.
    header += QByteArray((vfp ? 263 : 0) + m_extraHeaderBytes, '\0');

    // Deleted and raw records count as well.
    const quint32 count = m_recordCount.value_or(quint32(m_records.size()));
    const int headerLength = m_headerLength.value_or(int(header.size()));
    const int reclen = m_recordLength.value_or(recordLength);
    header[0] = char(m_version);
    header[1] = char(126); // 2026-01-15
    header[2] = 1;
    header[3] = 15;
    for (int k = 0; k < 4; ++k)
        header[4 + k] = char((count >> (8 * k)) & 0xFF);
    header[8] = char(headerLength & 0xFF);
    header[9] = char((headerLength >> 8) & 0xFF);
    header[10] = char(reclen & 0xFF);
    header[11] = char((reclen >> 8) & 0xFF);
    header[29] = char(m_ldid);
    // Applied last, so these bytes win over everything set above; an offset must lie inside the
    // header.
    for (auto it = m_headerBytes.cbegin(); it != m_headerBytes.cend(); ++it)
        header[it.key()] = char(it.value());

    QByteArray out = header;
    for (const QByteArray& r : m_records)
        out += r;
    if (m_endMarker)
        out += '\x1A';
    out += m_trailing;
    // Cuts from the very end, so trailing bytes go first, then the end marker, then record data.
    out.chop(m_truncateBy);
    return out;
}

// Replaces an existing file of that name and returns its path; a failure throws, so no test goes
// on with a missing or partial fixture.
QString TableBuilder::write(const QString& folder) const
{
    const QString path = QDir(folder).filePath(m_fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fixture " + path.toStdString());
    const QByteArray b = bytes();
    if (file.write(b) != b.size())
        throw std::runtime_error("cannot write fixture " + path.toStdString());
    return path;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same result as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {

// The fields the program gives a table it creates, read from its creation statement.
QList<store::ColumnDef> createdFields(const QString& name, const QString& columns)
{
    // std::get throws if the text parses to any other kind of statement.
    return std::get<store::sql::CreateTableStatement>(
               store::sql::parse(store::tables::createStatement(name, columns)))
        .columns;
}

// An empty table of that name with those fields.
TableBuilder table(const QString& fileName, const QList<store::ColumnDef>& fields)
{
    TableBuilder builder(fileName);
    builder.fields(fields);
    return builder;
}

} // namespace

TableBuilder catalogueTable()
{
    return table(store::tables::catalogFile, store::tables::catalogFields);
}

TableBuilder waybillTable()
{
    return table(store::tables::waybillFile, store::tables::waybillFields);
}

TableBuilder balanceTable()
{
    using namespace store::tables;
    return table(balanceFile, createdFields(balanceCreateName, balanceColumns));
}

TableBuilder receiptTable()
{
    using namespace store::tables;
    return table(receiptFile, createdFields(receiptCreateName, receiptColumns));
}

} // namespace testsupport
