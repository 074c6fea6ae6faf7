// sklad-bench-tables <folder> <size...>: for each size N, a folder <folder>/<N>/ with a catalogue
// of N products, a waybill table of N lines, a receipt table of N receipts and a balance table
// of N records, the tables the benchmarks and the peer tools run on.

#include "bench/benchtables.h"
#include "store/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        err << "usage: sklad-bench-tables <folder> <size...>\n";
        return 2;
    }
    try {
        for (qsizetype a = 2; a < arguments.size(); ++a) {
            bool ok = false;
            const qint64 size = arguments.at(a).toLongLong(&ok);
            if (!ok || size < 0) {
                err << "not a size: " << arguments.at(a) << '\n';
                return 2;
            }
            const QString folder = QDir(arguments.at(1)).filePath(QString::number(size)) + '/';
            if (!QDir().mkpath(folder)) {
                err << "cannot make " << folder << '\n';
                return 1;
            }
            QElapsedTimer timer;
            timer.start();
            bench::writeCatalogue(folder, size);
            bench::writeWaybills(folder, size, size);
            bench::writeReceipts(folder, size, size, size);
            bench::writeBalances(folder, size);
            out << folder << " (" << timer.elapsed() << " ms)\n";
            out.flush();
        }
    } catch (const store::Error& error) {
        err << error.message() << '\n';
        return 1;
    }
    return 0;
}
