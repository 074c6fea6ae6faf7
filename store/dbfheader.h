#pragma once

#include "store/codepage.h"
#include "store/dbfformat.h"
#include "store/dbftable.h"

#include <QList>
#include <QString>

// Reading the header of a table file: which versions of the format the engine takes, its field
// descriptors, the code page, and why a file may be read but not written. Used by the table
// file code alone.
namespace store::dbfheader {

// The language-driver byte; when it names no Cyrillic code page (GIS tools write 0 and put the
// code page into a side file "<name>.cpg"), that side file decides, else Windows-1251.
CodePage codePageOf(uchar ldid, const QString& tablePath);

bool isVisualFoxPro(uchar version);

// The field types whose blank is binary zeros, not spaces.
bool isBinaryType(char type, int width, bool vfp);

// Refuses the versions of the format that the engine does not read, each with its own reason.
void checkVersion(uchar version, const QString& path);

// One field descriptor as the header holds it.
struct RawField
{
    QString name;
    char type;
    int width;
    int decimals;
    uchar flags;
};

// The descriptors, up to the terminator, all inside the header length.
struct RawFields
{
    QList<RawField> fields;
    bool terminated = false;
    qint64 end = 0; // where the terminator is, or where reading them stopped
};

// decode turns a name's bytes into text in the table's code page.
template <typename Decode>
RawFields readDescriptors(const uchar* h, qint64 headerLength, const Decode& decode)
{
    RawFields out;
    qint64 pos = dbfformat::kFileHeaderSize;
    while (pos < headerLength) {
        if (h[pos] == dbfformat::kTerminator) {
            out.terminated = true;
            break;
        }
        if (pos + dbfformat::kDescriptorSize > headerLength)
            break;
        const uchar* d = h + pos;
        int nameLength = 0;
        while (nameLength < 10 && d[nameLength] != 0)
            ++nameLength;
        RawField r;
        r.name = decode(reinterpret_cast<const char*>(d), nameLength).trimmed().toUpper();
        r.type = char(d[11]);
        r.width = d[16];
        r.decimals = d[17];
        r.flags = d[18];
        out.fields.append(r);
        pos += dbfformat::kDescriptorSize;
    }
    out.end = pos;
    return out;
}

inline int widthOf(const RawField& r, bool longCharacter)
{
    return (longCharacter && r.type == 'C') ? r.width + 256 * r.decimals : r.width;
}

// Reading tolerates these; a write into such a file would land in a layout nobody can be
// sure of (over records the header does not count, shifted by a field that takes no room,
// or into a header that holds data), so the file is read but never written. Empty when the
// file may be written.
QString readOnlyReasonOf(const uchar* h, qint64 headerLength, qint64 recordLength,
                         const RawFields& raw, bool longCharacter, qint64 sum);

// Why the bytes after the header are not whole records, with or without the end marker after
// them: a last record cut short (a writer that died half-way, a copy cut off). Reading takes
// the whole records and leaves the tail; a write would land over it, so under the write lock
// such a file is refused. Empty when the file ends where its last whole record (or the end
// marker after it) does.
QString cutRecordReasonOf(qint64 size, qint64 headerLength, qint64 recordLength, char lastByte);

// The fields as the engine reads them: all of them, in record order, with their offsets.
QList<FieldInfo> fieldsOf(const QList<RawField>& raws, bool longCharacter);

} // namespace store::dbfheader
