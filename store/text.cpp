/*
 * Trims and folds texts so that fields, operands and patterns can be compared by common rules. The
 * trimming functions return views into the caller's buffer and copy nothing, so that buffer must
 * outlive the result. Folding goes through a 256-byte table built once for each code page.
 */
#include "store/text.h"

#include "store/dbftable.h"

#include <QChar>

namespace store {

namespace {

FoldTable makeFoldTable(CodePage page)
{
    const CodePageTables& tables = codePageTables(page);
    FoldTable fold{};
    for (int byte = 0; byte < 256; ++byte) {
        char16_t c = tables.decode[byte];
        if (c == u'ё' || c == u'Ё')
            c = u'Е';
        const char32_t capital = QChar::toUpper(char32_t(c));
        const uchar folded = capital < 0x10000 ? tables.encode[capital] : 0;
        // In Windows-1251 'п' (0xEF) becomes 0xCF, while 'µ' stays, as its capital has no byte
        // there. The capital is compared with the decoded character, not with c, so that 'Ё' still
        // moves to 'Е'.
        fold[byte] = capital == tables.decode[byte] || folded == 0 ? uchar(byte) : folded;
    }
    return fold;
}

} // namespace

const FoldTable& foldTable(CodePage page)
{
    static const FoldTable windows = makeFoldTable(CodePage::Windows1251);
    static const FoldTable dos = makeFoldTable(CodePage::Dos866);
    return page == CodePage::Dos866 ? dos : windows;
}

// out may be the input's own buffer, since each byte is read before its place is written.
QByteArrayView foldBytes(QByteArrayView bytes, const FoldTable& fold, char* out)
{
    // Read as unsigned: where char is signed, a byte above 0x7F would give a negative index.
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = char(fold[in[i]]);
    return QByteArrayView(out, bytes.size());
}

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
    // Zero bytes go first and blanks second, so "ab \0" ends as "ab".
    const QByteArrayView read = readFieldBytes(record, field);
    qsizetype n = read.size();
    while (n > 0 && read[n - 1] == ' ')
        --n;
    return read.first(n);
}

} // namespace store
