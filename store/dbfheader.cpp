/*
 * Interprets the header of a table file: whether its version is accepted, the code page of its
 * text, where each field lies in a record and what forbids writing. The loading code calls
 * checkVersion before it relies on the header's lengths, then passes the descriptors it read to
 * readOnlyReasonOf and fieldsOf. Both must get the same longCharacter, since widths and offsets
 * depend on it. An unsupported version throws, while the two reason functions return a text, empty
 * when nothing is wrong, and leave the decision to the caller.
 */
#include "store/dbfheader.h"

#include "store/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace store::dbfheader {

using namespace dbfformat;

namespace {

QString hexByte(uchar b)
{
    // Raising the digits also raises the prefix, which is then put back: 0x8c becomes 0X8C and
    // then 0x8C.
    return QStringLiteral("0x%1")
        .arg(uint(b), 2, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

} // namespace

CodePage codePageOf(uchar ldid, const QString& tablePath)
{
    if (ldid == 0xC9)
        return CodePage::Windows1251;
    if (ldid == 0x65 || ldid == 0x26)
        return CodePage::Dos866;
    const QFileInfo info(tablePath);
    // Both spellings are tried because a file system may tell letter case apart; the first that
    // opens decides, even when it does not name 866.
    for (const char* suffix : {".cpg", ".CPG"}) {
        QFile side(info.dir().filePath(info.completeBaseName() + QLatin1String(suffix)));
        if (side.open(QIODevice::ReadOnly)) {
            const QByteArray name = side.read(64);
            if (name.contains("866"))
                return CodePage::Dos866;
            break;
        }
    }
    return CodePage::Windows1251;
}

bool isVisualFoxPro(uchar version)
{
    return version == 0x30 || version == 0x31 || version == 0x32;
}

bool isBinaryType(char type, int width, bool vfp)
{
    switch (type) {
    case 'I':
    case '+':
    case 'T':
    case '@':
    case 'Y':
    case 'O':
    case '0':
    case 'Q':
    case 'W':
        return true;
    case 'B':
        return vfp;
    case 'M':
    case 'G':
    case 'P':
        // Visual FoxPro keeps a 4-byte binary block number here; the older 10-byte form is digits
        // as text, whose blank is spaces.
        return vfp && width == 4;
    default:
        return false;
    }
}

void checkVersion(uchar version, const QString& path)
{
    switch (version) {
    case 0x03:
    case 0x83:
    case 0x8B:
    case 0xF5:
    case 0x30:
    case 0x31:
    case 0x32:
        break;
    // dBASE II and dBASE 7 use other header and descriptor sizes, so reading them with the 32-byte
    // layout would yield false fields.
    case 0x02:
        throw TableFileError(
            QStringLiteral("Таблица %1 записана в формате dBASE II (байт версии 0x02), "
                           "который не поддерживается")
                .arg(shownPath(path)));
    case 0x04:
    case 0x8C:
        throw TableFileError(QStringLiteral("Таблица %1 записана в формате dBASE 7 (байт "
                                            "версии %2), который не поддерживается")
                                 .arg(shownPath(path), hexByte(version)));
    case 0x06:
    case 0x86:
    case 0xE6:
    case 0xF6:
        throw TableFileError(QStringLiteral("Таблица %1 зашифрована (байт версии %2)")
                                 .arg(shownPath(path), hexByte(version)));
    default:
        throw TableFileError(QStringLiteral("Файл %1 не является таблицей dBASE: неизвестный "
                                            "байт версии %2")
                                 .arg(shownPath(path), hexByte(version)));
    }
}

QString readOnlyReasonOf(const uchar* h, qint64 headerLength, qint64 recordLength,
                         const RawFields& raw, bool longCharacter, qint64 sum)
{
    // One reason is returned: a later check overwrites an earlier one, so a zero-width field hides
    // an unfinished transaction.
    QString reason;
    if (!raw.terminated)
        reason = QStringLiteral("в заголовке нет признака конца описаний полей");
    if (h[14] == 0x01)
        reason = QStringLiteral("в таблице не завершена транзакция");
    // The extra 1 is the deletion mark before the fields: widths 10 and 5 need 16 bytes, so a
    // record length of 20 is reported.
    if (recordLength > 1 + sum)
        reason = QStringLiteral("длина записи %1 байт больше суммы длин полей (%2 байт)")
                     .arg(recordLength)
                     .arg(1 + sum);
    for (const RawField& r : raw.fields) {
        // In the long form a C field with width byte 0 and decimal byte 1 is 256 wide, not empty.
        if (r.width == 0 && !(longCharacter && r.type == 'C' && r.decimals > 0)) {
            reason = QStringLiteral("поле %1 нулевой ширины").arg(r.name);
            break;
        }
    }
    // Without a terminator raw.end only tells where reading stopped, so there is no known end to
    // search from.
    if (raw.terminated) {
        for (qint64 i = raw.end + 1; i < headerLength; ++i) {
            if (h[i] != 0) {
                reason = QStringLiteral("длина заголовка %1 байт захватывает данные после "
                                        "описаний полей (их конец в байте %2)")
                             .arg(headerLength)
                             .arg(raw.end + 1);
                break;
            }
        }
    }
    return reason;
}

QString cutRecordReasonOf(qint64 size, qint64 headerLength, qint64 recordLength, char lastByte)
{
    // A file that ends with its header has no record to be cut, and the second test keeps the
    // division below from a zero length.
    if (size <= headerLength || recordLength <= 0)
        return {};
    // With a header of 97, records of 20 and a size of 147, whole is 2 and tail is 10; if the last
    // byte is the end marker, 9 is reported.
    const qint64 whole = (size - headerLength) / recordLength;
    qint64 tail = (size - headerLength) % recordLength;
    if (tail == 0 || (tail == 1 && lastByte == kEndMarker))
        return {};
    if (lastByte == kEndMarker)
        --tail; // the marker written after the cut record
    return QStringLiteral("последняя запись обрезана: после %1 полных записей ещё %2 байт "
                          "из %3")
        .arg(whole)
        .arg(tail)
        .arg(recordLength);
}

QList<FieldInfo> fieldsOf(const QList<RawField>& raws, bool longCharacter)
{
    QList<FieldInfo> all;
    int offset = 0;
    for (const RawField& r : raws) {
        FieldInfo f;
        f.name = r.name;
        f.type = r.type;
        // Offsets start after the deletion mark, so widths 10 and 8 give offsets 0 and 10, and a
        // reader of the record adds 1.
        f.offset = offset;
        f.width = widthOf(r, longCharacter);
        // For C the byte is part of the width or has some other use, so it is not passed on as
        // decimals.
        f.decimals = r.type == 'C' ? 0 : r.decimals;
        switch (r.type) {
        case 'C':
            f.readable = true; // a zero-width C field is always empty text
            break;
        case 'N':
        case 'F':
            f.readable = f.width > 0;
            break;
        case 'D':
            f.readable = f.width == 8;
            break;
        case 'L':
            f.readable = f.width == 1;
            break;
        default:
            // An unreadable field stays in the list, as its width still shifts the fields after
            // it.
            f.readable = false;
        }
        offset += f.width;
        all.append(f);
    }
    return all;
}

} // namespace store::dbfheader
