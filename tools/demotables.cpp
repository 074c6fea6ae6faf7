// sklad-demo-tables <folder>: writes a demo product catalogue (KACZCH.DBF) and a demo waybill
// table (ARA.DBF) into the folder, each only where no file of that name is there yet, so that
// the program can be tried out. The same tables every time.

#include "store/dbftable.h"
#include "store/errors.h"
#include "store/schemas.h"
#include "store/value.h"
#include "tools/productnames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdint>

namespace {

// A fixed linear congruential sequence: the tables do not depend on the standard library's
// distributions.
class Sequence
{
public:
    int next(int bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((m_state >> 33) % static_cast<std::uint64_t>(bound));
    }

private:
    std::uint64_t m_state = 20261222;
};

struct Product
{
    QString name;
    QString code;
    double price;
    double weight;
    QString unit;
    QString workshop;
    QString order;
};

using tools::letterGroups;
using tools::productWords;
using tools::workshops;

QList<Product> makeProducts()
{
    Sequence sequence;
    QList<Product> products;
    const int count = 320;
    for (int i = 0; i < count; ++i) {
        Product product;
        const QString drawing = QStringLiteral("%1.%2.%3")
                                    .arg(QString::fromUtf8(letterGroups[sequence.next(6)]))
                                    .arg(300000 + sequence.next(100000))
                                    .arg(i % 1000, 3, 10, QLatin1Char('0'));
        QString word = QString::fromUtf8(productWords[sequence.next(30)]);
        // Some supplying systems write names in capitals: the search's upper-cased retry
        // finds those.
        if (i % 7 == 3)
            word = word.toUpper();
        product.name = drawing + QLatin1Char(' ') + word;
        product.code = QStringLiteral("%1").arg(8000000000LL + 137LL * i + sequence.next(100));
        product.price = (100 + sequence.next(2000000)) / 100.0;
        product.weight = (1 + sequence.next(500000)) / 1000.0;
        product.unit = QStringLiteral("01");
        product.workshop = QString::fromLatin1(workshops[sequence.next(5)]);
        product.order = QStringLiteral("%1").arg(100000 + sequence.next(900000));
        products.append(product);
    }
    return products;
}

using store::ColumnDef;
using store::Value;

// Creates the table and appends the records; false when a file of that name is there already.
template <typename Fill>
bool writeTable(const QString& path, const QList<ColumnDef>& columns, Fill fill)
{
    if (QFileInfo::exists(path))
        return false;
    store::DbfTable::create(path, columns);
    store::DbfTable table(path);
    const store::TextFormat format;
    fill([&](const QList<Value>& values) {
        QByteArray record = table.blankRecord();
        for (int field = 0; field < values.size(); ++field)
            table.encodeField(record, field, values[field], format);
        table.appendRecord(record);
    });
    return true;
}

bool writeCatalogue(const QString& path, const QList<Product>& products)
{
    return writeTable(path, store::tables::catalogFields, [&](const auto& append) {
        for (const Product& p : products)
            append({Value::text(p.name), Value::text(p.code), Value::number(p.price),
                    Value::number(p.weight), Value::text(p.unit), Value::text(p.workshop),
                    Value::text(p.order)});
    });
}

// Waybills numbered upwards, each of one workshop, with one to six lines of that workshop's
// products.
bool writeWaybills(const QString& path, const QList<Product>& products)
{
    return writeTable(path, store::tables::waybillFields, [&](const auto& append) {
        Sequence sequence;
        for (int waybill = 0; waybill < 60; ++waybill) {
            const QString workshop = QString::fromLatin1(workshops[waybill % 5]);
            QList<const Product*> own;
            for (const Product& p : products) {
                if (p.workshop == workshop)
                    own.append(&p);
            }
            const int lines = 1 + sequence.next(6);
            for (int line = 0; line < lines && !own.isEmpty(); ++line) {
                const Product& p = *own[sequence.next(static_cast<int>(own.size()))];
                append({Value::number(1001 + waybill * 3 + sequence.next(3)), Value::text(p.name),
                        Value::number(1 + sequence.next(200)), Value::text(workshop),
                        Value::number(p.price)});
            }
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        err << "usage: sklad-demo-tables <folder>\n";
        return 2;
    }
    const QDir folder(arguments.at(1));
    if (!folder.exists()) {
        err << "no such folder: " << arguments.at(1) << '\n';
        return 1;
    }
    try {
        const QList<Product> products = makeProducts();
        const auto report = [&](const QString& file, bool written) {
            out << (written ? "written: " : "kept:    ") << folder.filePath(file) << '\n';
        };
        const QString catalogue = QStringLiteral("KACZCH.DBF");
        report(catalogue, writeCatalogue(folder.filePath(catalogue), products));
        const QString waybills = QStringLiteral("ARA.DBF");
        report(waybills, writeWaybills(folder.filePath(waybills), products));
    } catch (const store::Error& error) {
        err << error.message() << '\n';
        return 1;
    }
    return 0;
}
