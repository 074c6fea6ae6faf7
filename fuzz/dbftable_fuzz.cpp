// Feeds arbitrary bytes to the table-file reader as a file, then reads every live record and
// field the way a listing does. Any crash, sanitizer report or exception other than the engine's
// own errors is a finding.
#include "store/conversions.h"
#include "store/dbftable.h"
#include "store/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

const QString& fuzzFile()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dbftable-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("FUZZ.DBF"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(fuzzFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const store::TextFormat format = store::TextFormat::russian(2026);
    try {
        store::DbfTable table(fuzzFile());
        const auto& fields = table.fields();
        table.forEachLive([&](qint64, QByteArrayView record) {
            for (int f = 0; f < fields.size(); ++f) {
                const store::Value value = table.fieldValue(record, f);
                if (!value.isNull())
                    (void)store::toText(value, format);
            }
        });
    } catch (const store::Error&) {
        // A refused file is the expected outcome for most inputs.
    }
    return 0;
}
