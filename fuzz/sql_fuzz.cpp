// Feeds arbitrary text to the statement parser. Any crash, sanitizer report or exception other
// than the dialect's own refusal is a finding.
#include "store/errors.h"
#include "store/sql.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)store::sql::parse(text);
    } catch (const store::Error&) {
    }
    return 0;
}
