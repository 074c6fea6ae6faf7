#pragma once

#include <QDate>
#include <QFileInfo>
#include <QString>

// The layout of a dBASE table file that both the reading and the creating code write: header
// and descriptor sizes, the marker bytes, little-endian numbers. Used by the table file code
// alone.
namespace store::dbfformat {

constexpr qint64 kFileHeaderSize = 32;
constexpr qint64 kDescriptorSize = 32;
constexpr char kTerminator = 0x0D;
constexpr char kEndMarker = 0x1A;

inline quint16 le16(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}

inline void putLe16(char* p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

inline void putLe32(char* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

inline void putHeaderDate(char* header, QDate today)
{
    header[1] = char(qBound(0, today.year() - 1900, 255));
    header[2] = char(today.month());
    header[3] = char(today.day());
}

// Why a table cannot be read or made where something other than a file lies.
inline QString notAFile(const QFileInfo& info)
{
    return info.isDir()
               ? QStringLiteral("на месте файла таблицы лежит папка %1").arg(info.fileName())
               : QStringLiteral("%1 не является файлом (особый файл системы)").arg(info.fileName());
}

} // namespace store::dbfformat
