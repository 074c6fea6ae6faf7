/*
 * Turns the bytes of one record into typed values and back, working on records in memory rather
 * than on the file. Reading takes a record view and yields a null value where the bytes hold
 * nothing usable. Writing goes the other way: a caller fills a record of the table's full length
 * field by field, then hands it to the append or write methods, which put it in the file. Both
 * directions find a field through the table's field list and count its offset from the byte after
 * the deletion flag. Text passes through the table's code page.
 */
#include "store/dbftable.h"

#include "store/conversions.h"
#include "store/dbftableimpl.h"
#include "store/errors.h"
#include "store/fieldcodec.h"
#include "store/text.h"

#include <QDate>

#include <cmath>
#include <cstring>

// The fields of a record: their values read and stored as the field types hold them.
namespace store {

using fieldcodec::formatNumeric;
using fieldcodec::parseDateField;
using fieldcodec::parseNumericField;

// One byte is made for each UTF-16 unit, so width counts both. Longer text is cut without an error
// and shorter text is padded with blanks: "AB" at width 4 gives "AB" and two blanks.
QByteArray DbfTable::Impl::encode(const QString& text, int width) const
{
    QByteArray out(width, ' ');
    const qsizetype n = qMin<qsizetype>(text.size(), width);
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = tables->encode[text.at(i).unicode()];
        // A zero table entry means the character has no byte in this code page.
        out[i] = b ? char(b) : '?';
    }
    return out;
}

Value DbfTable::fieldValue(QByteArrayView record, int field) const
{
    const FieldInfo& f = d->field(field);
    // The 1 is the flag byte: a field at offset 10 of width 5 needs a record of at least 16 bytes.
    if (!f.readable || record.size() < 1 + f.offset + f.width)
        return Value();
    const char* p = record.data() + 1 + f.offset;
    switch (f.type) {
    case 'C': {
        // The value keeps its trailing blanks; a value of blanks alone is the empty text.
        const QByteArrayView read = readFieldBytes(record, f);
        return Value::text(comparedFieldBytes(record, f).isEmpty()
                               ? QString()
                               : d->decode(read.data(), read.size()));
    }
    case 'N':
    case 'F': {
        double v = 0;
        return parseNumericField(p, f.width, v) ? Value::number(v) : Value();
    }
    case 'D': {
        QDate date;
        return parseDateField(p, f.width, date) ? Value::date(date) : Value();
    }
    // Only the first byte decides. Anything else, such as the blank that a null is stored as,
    // reads as null.
    case 'L':
        switch (p[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return Value::logical(true);
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return Value::logical(false);
        default:
            return Value();
        }
    default:
        return Value();
    }
}

// Unlike fieldValue(), this drops the padding and serves character fields alone; other types and
// short records give a null string.
QString DbfTable::fieldText(QByteArrayView record, int field) const
{
    const FieldInfo& f = d->field(field);
    if (f.type != 'C' || record.size() < 1 + f.offset + f.width)
        return QString();
    const QByteArrayView text = withoutPadding(record.sliced(1 + f.offset, f.width));
    return d->decode(text.data(), text.size());
}

QByteArray DbfTable::blankRecord() const
{
    return d->blank;
}

// Everything is checked and built in a separate buffer first, so a value that is refused leaves
// the record unchanged.
void DbfTable::encodeField(QByteArray& record, int field, const Value& value,
                           const TextFormat& format) const
{
    const FieldInfo& f = d->field(field);
    if (record.size() != d->recordLength)
        throw TableFileError(
            QStringLiteral("Запись для таблицы %1 неверной длины").arg(shownPath(d->path)));
    // Always throws, so nothing after a call to it runs.
    auto refuse = [&](const QString& why) {
        throw ConversionError(QStringLiteral("Поле %1: %2").arg(f.name, why));
    };
    if (!f.readable) {
        const bool knownType = f.type == 'N' || f.type == 'F' || f.type == 'D' || f.type == 'L';
        refuse(knownType
                   ? QStringLiteral("поле типа «%1» шириной %2 байт не может хранить значения")
                         .arg(QLatin1Char(f.type))
                         .arg(f.width)
                   : QStringLiteral("тип поля «%1» не поддерживается").arg(QLatin1Char(f.type)));
    }
    QByteArray bytes;
    // Blanks stand for null in every type, so null skips the kind checks below.
    if (value.isNull()) {
        bytes = QByteArray(f.width, ' ');
    } else {
        switch (f.type) {
        case 'C':
            bytes = d->encode(toText(value, format), f.width);
            break;
        case 'N':
        case 'F': {
            if (value.kind() != Value::Kind::Number && value.kind() != Value::Kind::Text)
                refuse(QStringLiteral("нельзя записать в числовое поле значение %1")
                           .arg(toText(value, format)));
            const double number = toNumber(value, format);
            // Infinity and NaN leave bytes empty and so end in the same error as a number too wide
            // for the field.
            if (std::isfinite(number))
                bytes = formatNumeric(number, f.width, f.decimals);
            if (bytes.isEmpty()) {
                throw ConversionError(
                    QStringLiteral("Число %1 не помещается в поле %2 (ширина %3%4)")
                        .arg(toText(Value::number(number), format), f.name)
                        .arg(f.width)
                        .arg(f.decimals > 0
                                 ? QStringLiteral(", знаков после запятой %1").arg(f.decimals)
                                 : QString()));
            }
            break;
        }
        case 'D': {
            if (value.kind() != Value::Kind::Date && value.kind() != Value::Kind::Text)
                refuse(QStringLiteral("нельзя записать в поле даты значение %1")
                           .arg(toText(value, format)));
            const QDate date = toDate(value, format);
            // The year must fit four digits: 10000 would make nine bytes and shift the month and
            // day.
            if (!date.isValid() || date.year() < 1 || date.year() > 9999)
                refuse(QStringLiteral("неверная дата"));
            // 7 March 2024 becomes 20240307.
            bytes = QStringLiteral("%1%2%3")
                        .arg(date.year(), 4, 10, QLatin1Char('0'))
                        .arg(date.month(), 2, 10, QLatin1Char('0'))
                        .arg(date.day(), 2, 10, QLatin1Char('0'))
                        .toLatin1();
            break;
        }
        case 'L':
            // Text is not converted here, unlike in numeric and date fields.
            if (value.kind() != Value::Kind::Logical)
                refuse(QStringLiteral("нельзя записать в логическое поле значение %1")
                           .arg(toText(value, format)));
            bytes = QByteArray(1, value.logicalValue() ? 'T' : 'F');
            break;
        default:
            refuse(QStringLiteral("тип поля не поддерживается"));
        }
    }
    // Copies exactly the field's width, so bytes must hold at least that many: a date supplies 8
    // and a logical 1. The deletion flag before the fields stays as it was.
    std::memcpy(record.data() + 1 + f.offset, bytes.constData(), size_t(f.width));
}

} // namespace store
