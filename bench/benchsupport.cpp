/*
 * Prepares the input of the benchmark programs, runs them and measures their memory. benchMain
 * takes --smoke out of the arguments and sets the flag that scaled reads, then registers and runs
 * the benchmarks. Tables come from tablesFolder, which generates them once per name and reuses
 * them while a marker file exists. Peak memory is reset before the measured loop and read after it
 * into the counters.
 */
#include "bench/benchsupport.h"

#include "platform/locale.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace bench {

namespace {
bool g_smoke = false;
}

void QuietDialogs::error(const QString& text)
{
    // An error in a benchmark is a broken benchmark, never a figure.
    std::fprintf(stderr, "error shown: %s\n", text.toUtf8().constData());
    std::abort();
}

bool smoke()
{
    return g_smoke;
}

qint64 scaled(qint64 full)
{
    // Sizes shrink a thousandfold but never to zero: 10000 becomes 10, and 500 becomes 1.
    return g_smoke ? qMax<qint64>(1, full / 1000) : full;
}

QString tablesFolder(const QString& name, const std::function<void(const QString&)>& write)
{
    QString root = qEnvironmentVariable("SKLAD_BENCH_TABLES");
    if (root.isEmpty())
        root = QDir::temp().filePath(QStringLiteral("sklad-bench-tables"));
    const QString folder = QDir(root).filePath(name) + QLatin1Char('/');
    // The marker is written last, so a generation cut short is cleared away and repeated by the
    // next run. Finished tables are recognised by name alone: the name must carry the sizes, and a
    // changed generator needs a new name or a removed folder.
    const QString done = folder + QStringLiteral(".complete");
    if (!QFileInfo::exists(done)) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        write(folder);
        QFile marker(done);
        if (!marker.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", done.toUtf8().constData());
            std::abort();
        }
    }
    return folder;
}

QString scratchFolder(const QString& name)
{
    return tablesFolder(QStringLiteral("scratch-") + name, [](const QString&) {});
}

void copyTables(const QString& from, const QString& to, const QStringList& files)
{
    for (const QString& file : files) {
        // QFile::copy does not overwrite, so the previous copy has to go first.
        QFile::remove(to + file);
        if (!QFile::copy(from + file, to + file)) {
            std::fprintf(stderr, "cannot copy %s\n", (from + file).toUtf8().constData());
            std::abort();
        }
    }
}

platform::Session sessionFor(const QString& folder, QuietDialogs& dialogs)
{
    return platform::Session{folder, platform::LocaleServices::russian(QDate(2026, 12, 22)),
                             &dialogs};
}

void resetPeakMemory()
{
    // "5" resets the peak resident size the kernel keeps for the process (Linux 4.0 on).
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

namespace {

// The peak resident size in kB: VmHWM follows the reset above, ru_maxrss is the fallback.
long peakKilobytes()
{
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        // Stays -1 when no VmHWM line is found, which leads to the getrusage fallback.
        long kb = -1;
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kb = std::strtol(line + 6, nullptr, 10);
        }
        std::fclose(f);
        if (kb >= 0)
            return kb;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

void reportPeakMemory(benchmark::State& state, qint64 fileBytes)
{
    const double peak = double(peakKilobytes()) * 1024.0;
    state.counters["peak_MB"] = peak / 1e6;
    if (fileBytes > 0) {
        state.counters["file_MB"] = double(fileBytes) / 1e6;
        state.counters["peak_per_file"] = peak / double(fileBytes);
    }
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

int benchMain(int argc, char** argv, const std::function<void()>& registerAll)
{
    // Qt reads this while the application object is constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            g_smoke = true;
        else
            rest.push_back(argv[i]);
    }
    // QApplication keeps a reference to this count, and both it and Initialize remove the
    // arguments they consume.
    int restCount = int(rest.size());
    QApplication application(restCount, rest.data());
    // Has to follow the flag loop, because the registered sizes depend on --smoke through scaled.
    registerAll();
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
