#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace store {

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

} // namespace store
