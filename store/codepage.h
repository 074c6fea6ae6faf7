#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

namespace store {

// The code pages table text comes in: Windows' Cyrillic one and the DOS one older tables use.
enum class CodePage
{
    Windows1251,
    Dos866
};

// Every byte's character and every character's byte of one code page, built once from the
// system's own conversion (Windows' code-page conversion there, Qt's codecs elsewhere), so a
// field decodes by table look-up instead of a converter call per value; encoding is the exact
// inverse of decoding.
struct CodePageTables
{
    std::array<char16_t, 256> decode{}; // U+FFFD for a byte that stands for no character
    std::array<uchar, 65536> encode{};  // 0 for characters the code page lacks
};

const CodePageTables& codePageTables(CodePage page);

QString decodeText(QByteArrayView bytes, CodePage page);

// The text in the code page's bytes; a character the code page lacks becomes '?'.
QByteArray encodeText(const QString& text, CodePage page);

// The text in the code page's bytes; nullopt when a character has no byte there (such a text
// can never equal or be found in a field of a table in that code page).
std::optional<QByteArray> encodeExactly(const QString& text, CodePage page);

} // namespace store
