// The main window's catalogue: opening and listing it into the entry grid, and the name search.

#include "balance/entrygrid.h"
#include "bench/benchsupport.h"
#include "bench/benchtables.h"
#include "platform/textgrid.h"
#include "store/dataset.h"
#include "store/tables.h"

#include <memory>

namespace {

QString catalogueFolder(qint64 products)
{
    return bench::tablesFolder(
        QStringLiteral("catalogue-%1").arg(products),
        [&](const QString& folder) { bench::writeCatalogue(folder, products); });
}

std::unique_ptr<platform::TextGrid> entryGrid()
{
    auto grid = std::make_unique<platform::TextGrid>();
    grid->setFixedRows(0);
    grid->setColumnCount(balance::entryColumnCount);
    return grid;
}

// Start-up's listing: the catalogue read and every product put into a new grid.
void ListCatalogue(benchmark::State& state)
{
    const qint64 products = state.range(0);
    const QString folder = catalogueFolder(products);
    bench::QuietDialogs dialogs;
    const platform::Session session = bench::sessionFor(folder, dialogs);
    const QString ref = store::tables::catalogTableRef(folder);
    bench::resetPeakMemory();
    for (auto _ : state) {
        store::TQuery query(session.storeEnvironment());
        auto grid = entryGrid();
        balance::listWholeCatalogue(query, ref, *grid, session.locale.textFormat());
        benchmark::DoNotOptimize(grid->rowCount());
        state.PauseTiming();
        grid.reset();
        query.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * products);
    bench::reportPeakMemory(state, bench::fileSize(folder + store::tables::catalogFile));
}

// What painting a screen of the listed catalogue asks of the grid: every cell of 30 rows,
// one screen at each of 100 places through the list (the rows are produced as they are
// painted, so this is where the listing's texts are made now).
void PaintCatalogueScreens(benchmark::State& state)
{
    const qint64 products = state.range(0);
    const QString folder = catalogueFolder(products);
    bench::QuietDialogs dialogs;
    const platform::Session session = bench::sessionFor(folder, dialogs);
    store::TQuery query(session.storeEnvironment());
    auto grid = entryGrid();
    balance::listWholeCatalogue(query, store::tables::catalogTableRef(folder), *grid,
                                session.locale.textFormat());
    const int rows = grid->rowCount();
    qsizetype units = 0;
    for (auto _ : state) {
        for (int screen = 0; screen < 100; ++screen) {
            const int first = int(qint64(rows - 30) * screen / 100);
            for (int row = first; row < first + 30 && row < rows; ++row)
                for (int column = 0; column < balance::entryColumnCount; ++column)
                    units += grid->gridModel()
                                 ->data(grid->gridModel()->index(row, column))
                                 .toString()
                                 .size();
        }
    }
    benchmark::DoNotOptimize(units);
    state.SetItemsProcessed(state.iterations() * 100);
}

// A statement over the catalogue opened and counted, condition (with its :PATTERN) after the
// table's name.
void CountCatalogueQuery(benchmark::State& state, const QString& condition, const QString& pattern)
{
    const qint64 products = state.range(0);
    const QString folder = catalogueFolder(products);
    bench::QuietDialogs dialogs;
    const platform::Session session = bench::sessionFor(folder, dialogs);
    store::TQuery query(session.storeEnvironment());
    query.SQL.Add(QStringLiteral("Select * from ") + store::tables::catalogTableRef(folder) +
                  condition);
    if (!pattern.isEmpty())
        query.SetParamText(QStringLiteral("PATTERN"), pattern);
    bench::resetPeakMemory();
    int found = 0;
    for (auto _ : state) {
        query.Open();
        found = query.RecordCount();
        query.Close();
    }
    state.counters["found"] = found;
    state.SetItemsProcessed(state.iterations() * products);
    bench::reportPeakMemory(state, bench::fileSize(folder + store::tables::catalogFile));
}

// The engine's LIKE over every name (letter case counts), opened and counted.
void NameSearchQuery(benchmark::State& state)
{
    CountCatalogueQuery(state, QStringLiteral(" where NCHTO like :PATTERN"),
                        QStringLiteral("%Шестерня%"));
}

// The statement the search runs: ILIKE, every name folded to capitals and "Ё" to "Е" as it is
// matched, with a text typed in small letters.
void FoldedNameSearchQuery(benchmark::State& state)
{
    CountCatalogueQuery(state, QStringLiteral(" where NCHTO ilike :PATTERN"),
                        QStringLiteral("%шестерня%"));
}

// The statement of the whole catalogue opened and counted: what a listing pays before its first
// row, to be set beside a plain read of the file.
void WholeCatalogueQuery(benchmark::State& state)
{
    CountCatalogueQuery(state, QString(), QString());
}

// The search as the window runs it: the query and the listing of what it found.
void NameSearch(benchmark::State& state)
{
    const qint64 products = state.range(0);
    const QString folder = catalogueFolder(products);
    bench::QuietDialogs dialogs;
    const platform::Session session = bench::sessionFor(folder, dialogs);
    const QString ref = store::tables::catalogTableRef(folder);
    store::TQuery query(session.storeEnvironment());
    auto grid = entryGrid();
    bench::resetPeakMemory();
    for (auto _ : state) {
        const bool found =
            balance::searchCatalogue(query, ref, QStringLiteral("Шестерня"), session.locale, *grid);
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = grid->rowCount();
    state.SetItemsProcessed(state.iterations() * products);
    bench::reportPeakMemory(state, bench::fileSize(folder + store::tables::catalogFile));
}

void registerAll()
{
    using bench::scaled;
    auto* listing = benchmark::RegisterBenchmark("ListCatalogue", ListCatalogue);
    for (qint64 n : {10000, 100000, 1000000})
        listing->Arg(scaled(n));
    listing->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("PaintCatalogueScreens", PaintCatalogueScreens)
        ->Arg(scaled(1000000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("NameSearchQuery", NameSearchQuery)
        ->Arg(scaled(1000000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FoldedNameSearchQuery", FoldedNameSearchQuery)
        ->Arg(scaled(1000000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("WholeCatalogueQuery", WholeCatalogueQuery)
        ->Arg(scaled(1000000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("NameSearch", NameSearch)
        ->Arg(scaled(1000000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::benchMain(argc, argv, registerAll);
}
