#pragma once

#include "store/codepage.h"

#include <QByteArrayView>
#include <QStringView>
#include <array>

namespace store {

struct FieldInfo;

// The engine's two rules for the blanks at the end of a text; each comparison of texts in the
// program goes through one of them.

// A text value's trailing blanks do not count when two texts compare (value equality, a
// filter's text against a text, a text turned into another value's text).
QStringView withoutTrailingBlanks(QStringView text);

// A stored character field is padded with blanks or zero bytes; neither counts when a field's
// bytes are matched (Locate, a filter on a character field).
QByteArrayView withoutPadding(QByteArrayView bytes);

// The same rule for a field's text after it was decoded: trailing blanks and U+0000 do not count.
QStringView withoutPadding(QStringView text);

// A C field's bytes in a record as its value is read: the zero bytes some writers pad with are
// dropped, the blanks before them kept. The record must hold the field.
QByteArrayView readFieldBytes(QByteArrayView record, const FieldInfo& field);

// A C field's bytes as the engine compares its value: as read, then without the trailing blanks
// no text comparison counts. A blank or zero byte inside the value stays ("ab\0 " is "ab\0").
QByteArrayView comparedFieldBytes(QByteArrayView record, const FieldInfo& field);

// The engine's third rule, for the name searches only: letter case does not count, and "ё" is
// "е" ("пружина", "Пружина" and "ПРУЖИНА" are one name, so are "Ёлка" and "елка"). Every byte
// of a code page stands for the byte of its character's capital, "Ё" and "ё" for that of "Е";
// a byte whose capital the code page lacks stands for itself. Folding is byte for byte, so a
// text keeps its length and a LIKE pattern's '%' and '_' keep their places.
using FoldTable = std::array<uchar, 256>;
const FoldTable& foldTable(CodePage page);

// bytes folded into out, which has room for bytes.size() of them; the view of what was written.
QByteArrayView foldBytes(QByteArrayView bytes, const FoldTable& fold, char* out);

} // namespace store
