#pragma once

#include "store/dbftable.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

namespace testsupport {

// Writes the bytes of a dBASE table directly, without the engine, so that a fixture can be
// exactly as another program would write it, or broken on purpose:
//
//     TableBuilder("KACZCH.DBF")
//         .field("NCHTO", 'C', 50)
//         .field("OCN", 'N', 12, 2)
//         .record({"Болт М10", "12.50"})
//         .write(dir.path());
//
// Record texts are the fields' raw texts: encoded with the table's code page (Windows-1251
// unless told otherwise), cut to the field's width, left-aligned in C, D and L fields and
// right-aligned in N and F fields; missing texts are blank. The knobs below the layout only
// change what the header says, never where the builder puts the bytes.
class TableBuilder
{
public:
    explicit TableBuilder(QString fileName);

    TableBuilder& version(quint8 versionByte); // 0x30..0x32 add the 263-byte backlink
    TableBuilder& languageDriver(quint8 ldid); // only the byte; texts keep their encoding
    // The driver byte (0xC9 or 0x65) and the encoding of record texts together.
    TableBuilder& codePage(store::CodePage codePage);
    TableBuilder& textEncoding(store::CodePage codePage); // whatever the language driver says
    TableBuilder& field(const QString& name, char type, int width, int decimals = 0);
    TableBuilder& fields(const QList<store::ColumnDef>& columns);
    TableBuilder& record(const QStringList& texts);
    TableBuilder& deletedRecord(const QStringList& texts);
    TableBuilder& rawRecord(const QByteArray& bytesWithFlag);

    // Knobs for broken files.
    TableBuilder& headerLength(int length);   // the header's value only
    TableBuilder& recordLength(int length);   // the header's value only
    TableBuilder& recordCount(quint32 count); // the header's value only
    TableBuilder& headerByte(int offset, quint8 value);
    TableBuilder& descriptorByte(int field, int offset, quint8 value);
    TableBuilder& extraHeaderBytes(int count); // zero bytes after the terminator, counted
    TableBuilder& withoutTerminator();
    TableBuilder& withoutEndMarker();
    TableBuilder& truncateBy(int count); // cut bytes off the end of the finished file
    TableBuilder& trailingBytes(const QByteArray& bytes);

    QByteArray bytes() const;
    // Writes the file into folder (replacing one of the same name) and returns its path.
    QString write(const QString& folder) const;

private:
    struct Field
    {
        QString name;
        char type;
        int width;
        int decimals;
    };
    QByteArray encodeRecord(const QStringList& texts, char flag) const;

    QString m_fileName;
    quint8 m_version = 0x03;
    quint8 m_ldid = 0xC9;
    store::CodePage m_encoding = store::CodePage::Windows1251;
    QList<Field> m_fields;
    QList<QByteArray> m_records;
    std::optional<int> m_headerLength;
    std::optional<int> m_recordLength;
    std::optional<quint32> m_recordCount;
    QMap<int, quint8> m_headerBytes;
    QList<std::tuple<int, int, quint8>> m_descriptorBytes;
    int m_extraHeaderBytes = 0;
    bool m_terminator = true;
    bool m_endMarker = true;
    int m_truncateBy = 0;
    QByteArray m_trailing;
};

// Empty tables in the program's own layouts, for a fixture to add records to: the supplied
// tables with the fields the program reads, the balance and receipt tables as the program
// creates them from their column lists.
TableBuilder catalogueTable();
TableBuilder waybillTable();
TableBuilder balanceTable();
TableBuilder receiptTable();

// The bytes of a file, for checking that reading a table left it as it was.
QByteArray fileBytes(const QString& path);

} // namespace testsupport
