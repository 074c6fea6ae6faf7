#pragma once

// What every benchmark program shares: quiet dialogs, generated tables kept between runs, the
// session the room functions take, and the peak-memory counter.

#include "platform/dialogs.h"
#include "platform/session.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <functional>

namespace bench {

// Dialog services that show nothing: messages are counted, confirmations answered OK.
class QuietDialogs : public platform::DialogServices
{
public:
    void message(const QString&) override { ++messages; }
    bool confirm(const QString&) override { return true; }
    void error(const QString& text) override;
    void showModal(QWidget*) override {}
    void showModeless(QWidget*) override {}
    long messages = 0;
};

// True when the program runs with --smoke: every benchmark on tiny tables, only to show that it
// builds and runs.
bool smoke();
// The size to use: full unless --smoke, then a tiny stand-in.
qint64 scaled(qint64 full);

// A folder (with its trailing '/') holding the tables that write() puts into it, generated once
// and kept under $SKLAD_BENCH_TABLES (default: the temporary folder) by name, so that repeated
// runs measure the same files without writing them again.
QString tablesFolder(const QString& name, const std::function<void(const QString& folder)>& write);

// A scratch folder for benchmarks that write: emptied and filled with copies of the named files
// of source before every iteration.
QString scratchFolder(const QString& name);
void copyTables(const QString& from, const QString& to, const QStringList& files);

// A session over folder with the Russian locale, today 22.12.2026, and quiet dialogs.
platform::Session sessionFor(const QString& folder, QuietDialogs& dialogs);

// The peak resident memory is reset before a benchmark (where the system allows it) and read
// after it into the counters peak_MB and, when fileBytes > 0, peak_per_file (peak / file size).
void resetPeakMemory();
void reportPeakMemory(benchmark::State& state, qint64 fileBytes = 0);
qint64 fileSize(const QString& path);

// The main function of a benchmark program: a QApplication on the offscreen platform, the
// program's own flags (--smoke), then registerAll and Google Benchmark's own run.
int benchMain(int argc, char** argv, const std::function<void()>& registerAll);

} // namespace bench
