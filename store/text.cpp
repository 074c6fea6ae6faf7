#include "store/text.h"

#include "store/dbftable.h"

namespace store {

QStringView withoutTrailingBlanks(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    return text.first(n);
}

QByteArrayView withoutPadding(QByteArrayView bytes)
{
    qsizetype n = bytes.size();
    while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == '\0'))
        --n;
    return bytes.first(n);
}

QStringView withoutPadding(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && (text[n - 1] == QLatin1Char(' ') || text[n - 1] == QChar(0)))
        --n;
    return text.first(n);
}

QByteArrayView readFieldBytes(QByteArrayView record, const FieldInfo& field)
{
    const char* p = record.data() + 1 + field.offset;
    qsizetype n = field.width;
    while (n > 0 && p[n - 1] == '\0')
        --n;
    return QByteArrayView(p, n);
}

QByteArrayView comparedFieldBytes(QByteArrayView record, const FieldInfo& field)
{
    const QByteArrayView read = readFieldBytes(record, field);
    qsizetype n = read.size();
    while (n > 0 && read[n - 1] == ' ')
        --n;
    return read.first(n);
}

} // namespace store
