// The balance save into a large balance table, and the balance report over it.

#include "balance/balancesave.h"
#include "bench/benchsupport.h"
#include "bench/benchtables.h"
#include "platform/textgrid.h"
#include "report/balancereport.h"
#include "store/dataset.h"
#include "store/tables.h"

#include <memory>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#include <vector>

namespace {

// A catalogue of balances + 10% products, and a balance table of the first `balances`.
QString balanceFolder(qint64 balances)
{
    return bench::tablesFolder(QStringLiteral("balance-%1").arg(balances),
                               [&](const QString& folder) {
                                   bench::writeCatalogue(folder, balances + balances / 10 + 1);
                                   bench::writeBalances(folder, balances);
                               });
}

// rows complete grid rows spread over the catalogue: most update a stored balance (another
// quantity), some repeat it exactly, some are products without a balance yet.
std::unique_ptr<platform::TextGrid> enteredGrid(qint64 balances, int rows)
{
    auto grid = std::make_unique<platform::TextGrid>();
    grid->setFixedRows(0);
    grid->setColumnCount(6);
    std::vector<std::vector<QString>> body;
    for (int k = 0; k < rows; ++k) {
        const bool fresh = k % 5 == 4;
        const qint64 product =
            fresh ? balances + k / 5 % (balances / 10 + 1) : qint64(k) * 7919 % balances;
        const bool same = k % 10 == 3;
        // The generator's balance of product i: card i % 10000, storekeeper 1 + i % 5,
        // quantity 1 + i % 900, dated 01.12.2026.
        const QString quantity =
            QString::number(same ? 1 + product % 900 : 1 + (product + 1) % 900);
        const QString storekeeper = QString::number(1 + product % 5);
        body.push_back({QStringLiteral("%1").arg(product % 10000, 4, 10, QLatin1Char('0')),
                        bench::productName(product), QStringLiteral("шт"),
                        QString::number(bench::productPrice(product)), quantity, storekeeper});
    }
    grid->setBodyRows(std::move(body));
    return grid;
}

// The copy just written is put on disk before the save is timed: a save flushes the table, and
// would otherwise pay for writing out the whole copy.
void settleCopy()
{
#ifdef Q_OS_UNIX
    ::sync();
#endif
}

void BalanceSave(benchmark::State& state)
{
    const qint64 balances = state.range(0);
    const int rows = int(state.range(1));
    const QString source = balanceFolder(balances);
    const QString folder = bench::scratchFolder(QStringLiteral("balance"));
    bench::copyTables(source, folder, {store::tables::catalogFile});
    bench::QuietDialogs dialogs;
    platform::Session session = bench::sessionFor(folder, dialogs);
    platform::MessageFeedback shown(dialogs);
    const auto grid = enteredGrid(balances, rows);
    const QString ref = store::tables::catalogTableRef(folder);
    store::TQuery query(session.storeEnvironment());
    store::TTable table(session.storeEnvironment());
    const balance::BalanceSaveComponents components{
        query, table, [&](const QString& name, const QString& columns) {
            store::createTable(query, name, columns);
        }};
    bench::resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        bench::copyTables(source, folder, {store::tables::balanceFile});
        settleCopy();
        state.ResumeTiming();
        balance::saveBalances(components, *grid, QStringLiteral("22.12.26"), ref, session, shown);
    }
    state.counters["messages"] = double(dialogs.messages) / double(state.iterations());
    // Against the two tables the save reads: the catalogue and the balances.
    bench::reportPeakMemory(state, bench::fileSize(source + store::tables::catalogFile) +
                                       bench::fileSize(source + store::tables::balanceFile));
}

void BalanceReport(benchmark::State& state)
{
    const qint64 balances = state.range(0);
    const QString folder = balanceFolder(balances);
    bench::QuietDialogs dialogs;
    const platform::Session session = bench::sessionFor(folder, dialogs);
    store::TQuery query(session.storeEnvironment());
    platform::TextGrid grid;
    grid.setColumnCount(12);
    grid.setFixedRows(1);
    report::setUpBalanceGrid(grid);
    bench::resetPeakMemory();
    for (auto _ : state)
        report::listBalances(query, report::allBalancesStatement(), grid);
    state.counters["rows"] = grid.rowCount() - 1;
    state.SetItemsProcessed(state.iterations() * balances);
    bench::reportPeakMemory(state, bench::fileSize(folder + store::tables::balanceFile));
}

void registerAll()
{
    using bench::scaled;
    // 1,000 rows against 100k and 1M balances, and a few rows against 1M, where what the save
    // reads before its first row is all it costs.
    benchmark::RegisterBenchmark("BalanceSave", BalanceSave)
        ->Args({scaled(100000), bench::smoke() ? 10 : 1000})
        ->Args({scaled(1000000), bench::smoke() ? 10 : 1000})
        ->Args({scaled(1000000), 10})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BalanceReport", BalanceReport)
        ->Arg(scaled(100000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::benchMain(argc, argv, registerAll);
}
