#pragma once

#include <QStringView>
#include <cstdint>
#include <string>
#include <vector>

namespace documents {

// The Russian order of texts, the same on every system: Qt's own collation comes from ICU on
// Linux but from the system's tables on Windows, which order Cyrillic, Latin and Ё otherwise.
// It is the order of the Unicode Collation Algorithm's default table with Cyrillic moved
// before the other scripts, as the Russian tailoring has it, compared to the second level:
// spaces and punctuation, then numbers by value (a run of digits is one number, leading zeros
// aside), then Cyrillic (Ё after Е and before Ж), then Latin; letter case does not count and
// an accent (Ё against Е) only where the letters are otherwise the same. Characters outside
// the code page of the tables come last, by their code.
using CollationKey = std::vector<std::uint32_t>;
CollationKey russianCollationKey(QStringView text);

// The same key as bytes, appended to out: two texts' bytes compare (as unsigned bytes, a
// beginning before what extends it) as their keys do. What a long list is sorted by.
void appendCollationBytes(QStringView text, std::string& out);

// Negative, zero or positive as a comes before, together with or after b.
int compareRussian(QStringView a, QStringView b);

} // namespace documents
