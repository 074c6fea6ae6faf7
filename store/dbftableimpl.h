#pragma once

#include "store/codepage.h"
#include "store/dbfformat.h"
#include "store/dbftable.h"
#include "store/errors.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <utility>

// The inside of a DbfTable, for the files that read the table, write it and code its fields.
namespace store {

// Page-aligned memory for records, shared by a table and the snapshots taken of it (see
// DbfTable::snapshot).
using AlignedBuffer = std::shared_ptr<char[]>;
AlignedBuffer allocateAligned(qint64 size);

// How many whole records a file of size bytes holds. A record of the flag byte alone (a table
// whose fields are all of width 0) is as long as the end marker, so a last byte 0x1A is taken
// for the marker there, not for one more record.
inline qint64 recordSlotsOf(qint64 size, qint64 headerLength, qint64 recordLength, char lastByte)
{
    qint64 n = (size - headerLength) / recordLength;
    if (recordLength == 1 && n > 0 && lastByte == dbfformat::kEndMarker)
        --n;
    return n;
}

struct DbfTable::Impl
{
    QString path;
    QList<FieldInfo> fields;    // visible fields
    QList<FieldInfo> allFields; // every descriptor, hidden system fields included
    CodePage codePage = CodePage::Windows1251;
    const CodePageTables* tables = nullptr;
    uchar version = 0x03;
    qint64 headerLength = 0;
    qint64 recordLength = 0;
    qint64 slotCount = 0;
    QByteArray blank;
    QString readOnlyReason; // why writes are refused; empty when the table may be written
    AlignedBuffer data;     // the whole file as read; the header alone for HeaderOnly
    qint64 size = 0;
    qint64 capacity = 0; // of data; room for the records this copy appends
    // Records changed since data was read while snapshots shared it: the bytes a snapshot sees
    // are never written, so such a record is held here instead, and read from here first.
    QHash<qint64, QByteArray> rewritten;
    bool recordsRead = true; // false: opened with its header alone (Reading::HeaderOnly)
    qint64 fileSlots = 0;    // record slots in the file when it was opened
    char lastByte = 0;       // of the file when it was opened
    int wholeReads = 0;      // see DbfTable::wholeReads

    const FieldInfo& field(int index) const
    {
        if (index < 0 || index >= fields.size())
            throw DataSetError(QStringLiteral("В таблице %1 нет поля номер %2")
                                   .arg(shownPath(path))
                                   .arg(index + 1));
        return fields.at(index);
    }

    [[noreturn]] void corrupt(const QString& what) const
    {
        throw TableFileError(
            QStringLiteral("Файл таблицы %1 повреждён: %2").arg(shownPath(path), what));
    }

    void open(QFile& file) const;
    void load();
    void loadHeader();
    void parse();
    void patchRecords(qint64 offset, QByteArrayView bytes);
    void refuseIfReadOnly() const;
    QString decode(const char* p, qsizetype n) const
    {
        QString s(n, Qt::Uninitialized);
        QChar* out = s.data();
        for (qsizetype i = 0; i < n; ++i)
            out[i] = QChar(tables->decode[uchar(p[i])]);
        return s;
    }
    QByteArray encode(const QString& text, int width) const;
    template <typename Body> void underLock(Body&& body);
    template <typename File>
    bool followWrite(File& file, qint64 sizeFound,
                     const QList<std::pair<qint64, QByteArray>>& written);
};

} // namespace store
