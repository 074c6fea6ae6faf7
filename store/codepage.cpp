#include "store/codepage.h"

#include "store/windowsapi.h"

#ifndef Q_OS_WIN
#include <QStringDecoder>
#endif

namespace store {

namespace {

// The byte's character, or U+FFFD where the code page defines none. The lower half is ASCII in
// both pages (ICU's IBM866 swaps three control codes there the IBM way; Windows and every
// dBASE reader do not). Windows' tables and ICU's differ also in a byte the code page leaves
// undefined (0x98 of 1251): one passes it through as a C1 control, the other gives U+FFFD;
// both mean "no character".
char16_t characterOf(uchar byte, CodePage page)
{
    if (byte < 0x80)
        return char16_t(byte);
    char16_t c = 0xFFFD;
#ifdef Q_OS_WIN
    const char in = char(byte);
    wchar_t out = 0;
    if (MultiByteToWideChar(page == CodePage::Dos866 ? 866 : 1251, MB_ERR_INVALID_CHARS, &in, 1,
                            &out, 1) == 1)
        c = char16_t(out);
#else
    QStringDecoder decoder(page == CodePage::Dos866 ? "IBM866" : "windows-1251");
    const char in = char(byte);
    const QString s = decoder.decode(QByteArrayView(&in, 1));
    if (!decoder.hasError() && s.size() == 1)
        c = s.at(0).unicode();
#endif
    if (c >= 0x80 && c <= 0x9F)
        c = 0xFFFD;
    return c;
}

CodePageTables buildTables(CodePage page)
{
    CodePageTables t;
    for (int b = 0; b < 256; ++b)
        t.decode[size_t(b)] = characterOf(uchar(b), page);
    for (int b = 255; b >= 1; --b) {
        if (t.decode[size_t(b)] != 0xFFFD)
            t.encode[t.decode[size_t(b)]] = uchar(b);
    }
    return t;
}

} // namespace

const CodePageTables& codePageTables(CodePage page)
{
    static const CodePageTables windows1251 = buildTables(CodePage::Windows1251);
    static const CodePageTables dos866 = buildTables(CodePage::Dos866);
    return page == CodePage::Dos866 ? dos866 : windows1251;
}

QString decodeText(QByteArrayView bytes, CodePage page)
{
    const CodePageTables& t = codePageTables(page);
    QString s(bytes.size(), Qt::Uninitialized);
    QChar* out = s.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(t.decode[uchar(bytes[i])]);
    return s;
}

QByteArray encodeText(const QString& text, CodePage page)
{
    const CodePageTables& t = codePageTables(page);
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const uchar b = t.encode[c];
        out[i] = c == 0 ? '\0' : b ? char(b) : '?';
    }
    return out;
}

std::optional<QByteArray> encodeExactly(const QString& text, CodePage page)
{
    const CodePageTables& t = codePageTables(page);
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const uchar b = t.encode[c];
        if (b == 0 && c != 0)
            return std::nullopt;
        out[i] = char(b);
    }
    return out;
}

} // namespace store
