// The receipts window: the worksheet load, the accepted view, the receipt save and the waybill
// search over large waybill and receipt tables.

#include "bench/benchsupport.h"
#include "bench/benchtables.h"
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "receipts/worksheet.h"
#include "store/dataset.h"
#include "store/tables.h"

#include <QDate>
#include <memory>
#include <vector>

namespace {

// A waybill table of lines lines and a receipt table of receipts receipts over lines products.
QString receiptsFolder(qint64 lines, qint64 receipts)
{
    // The folder name carries both counts, so each pair of sizes has its own tables, and
    // benchmarks that ask for the same pair name the same folder. The callback writes into
    // whatever folder it is handed.
    return bench::tablesFolder(QStringLiteral("receipts-%1-%2").arg(lines).arg(receipts),
                               [&](const QString& folder) {
                                   bench::writeWaybills(folder, lines, lines);
                                   bench::writeReceipts(folder, receipts, lines, lines);
                               });
}

// One fixed heading row sits above the body, which is why the row counters below subtract 1 from
// rowCount().
std::unique_ptr<platform::TextGrid> receiptsGrid()
{
    auto grid = std::make_unique<platform::TextGrid>();
    grid->setFixedRows(1);
    grid->setColumnCount(receipts::worksheetColumns);
    return grid;
}

struct Components
{
    explicit Components(const platform::Session& session)
        : query1(session.storeEnvironment()), query2(session.storeEnvironment()),
          table1(session.storeEnvironment())
    {
        query1.SetRequestLive(true);
    }
    store::TQuery query1;
    store::TQuery query2;
    store::TTable table1;
};

// What every receipts benchmark sets up over the tables of one size: a quiet session on the
// folder, the window's three data components and its grid.
struct ReceiptsRun
{
    // Members are initialised in declaration order, not in the order of this list: the session
    // needs folder and dialogs, and c needs the session, so reordering the fields would hand over
    // objects not yet built.
    explicit ReceiptsRun(const QString& tableFolder)
        : folder(tableFolder), session(bench::sessionFor(folder, dialogs)), c(session),
          grid(receiptsGrid())
    {}
    QString folder;
    bench::QuietDialogs dialogs;
    platform::Session session;
    Components c;
    std::unique_ptr<platform::TextGrid> grid;
};

// Lines x receipts: the worksheet as "Приход" loads it.
void WorksheetLoad(benchmark::State& state)
{
    ReceiptsRun run(receiptsFolder(state.range(0), state.range(1)));
    // Reset after the tables and grid are set up, so that the peak reported belongs to the loop.
    bench::resetPeakMemory();
    // The queries and the grid are reused, so from the second pass on the load runs over a grid
    // that is already filled.
    for (auto _ : state)
        receipts::loadWorksheet(run.c.query1, run.c.query2, *run.grid, run.session);
    state.counters["rows"] = run.grid->rowCount() - 1;
    bench::reportPeakMemory(state, bench::fileSize(run.folder + store::tables::receiptFile));
}

void AcceptedView(benchmark::State& state)
{
    ReceiptsRun run(receiptsFolder(state.range(0), state.range(1)));
    bench::resetPeakMemory();
    for (auto _ : state)
        receipts::showAcceptedView(run.c.query1, run.c.query2, run.c.table1, *run.grid,
                                   run.session);
    state.counters["rows"] = run.grid->rowCount() - 1;
    bench::reportPeakMemory(state, bench::fileSize(run.folder + store::tables::receiptFile));
}

// rows accepted worksheet rows against the receipt table: the generator's receipts come from
// five storekeepers on thirty dates, so about one row in eight meets a record of its own
// (storekeeper 1) and the others add a record.
void fillAccepted(platform::TextGrid& grid, qint64 lines, int rows)
{
    std::vector<std::vector<QString>> body;
    const QDate first(2026, 11, 20);
    for (int k = 0; k < rows; ++k) {
        const qint64 line = qint64(k) * 7919 % lines;
        const qint64 product = bench::waybillProduct(line, lines);
        // Cells follow the worksheet's column order. Dates run from 20.11.2026 to 19.12.2026 and
        // then repeat; the accepted quantity cycles through 1 to 9, well below the 500 of the
        // line.
        body.push_back({QString::number(bench::waybillNumber(line)), bench::productName(product),
                        first.addDays(k % 30).toString(QStringLiteral("dd.MM.yyyy")),
                        QStringLiteral("500"), QString::number(1 + k % 9), QString(),
                        bench::productWorkshop(product)});
    }
    grid.setBodyRows(std::move(body));
}

// Saving writes to the receipt table, so the work is done on a copy in a scratch folder and the
// shared source tables stay as generated.
void ReceiptSave(benchmark::State& state)
{
    const qint64 lines = state.range(0);
    const int rows = int(state.range(2));
    const QString source = receiptsFolder(lines, state.range(1));
    const QString folder = bench::scratchFolder(QStringLiteral("receipts"));
    bench::QuietDialogs dialogs;
    platform::Session session = bench::sessionFor(folder, dialogs);
    platform::MessageFeedback shown(dialogs);
    Components c(session);
    auto grid = receiptsGrid();
    // The callback uses c by reference, so c has to outlive components. Tables are created through
    // query2, apart from the query1 handed to the save.
    const receipts::ReceiptSaveComponents components{
        c.query1, c.table1, [&](const QString& name, const QString& columns) {
            store::createTable(c.query2, name, columns);
        }};
    bench::resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts from a fresh receipt table. Without the copy, the second save would
        // meet the records added by the first and measure different work. Copying and filling stay
        // outside the timing.
        bench::copyTables(source, folder, {store::tables::receiptFile});
        fillAccepted(*grid, lines, rows);
        state.ResumeTiming();
        receipts::saveReceipts(components, *grid, {true, 1}, session, shown);
    }
    // Measured on the source file, which the saves leave alone, not on the scratch copy they add
    // to.
    bench::reportPeakMemory(state, bench::fileSize(source + store::tables::receiptFile));
}

void WaybillSearch(benchmark::State& state)
{
    ReceiptsRun run(receiptsFolder(state.range(0), state.range(1)));
    // The bounds are fixed text and do not grow with the table size.
    const receipts::WaybillRange range{QStringLiteral("01"), QStringLiteral("1"),
                                       QStringLiteral("1000")};
    bench::resetPeakMemory();
    for (auto _ : state)
        receipts::searchWaybills(run.c.query1, run.c.query2, *run.grid, range, run.session);
    state.counters["rows"] = run.grid->rowCount() - 1;
    bench::reportPeakMemory(state, bench::fileSize(run.folder + store::tables::waybillFile));
}

void registerAll()
{
    using bench::scaled;
    auto* load = benchmark::RegisterBenchmark("WorksheetLoad", WorksheetLoad);
    // Both sizes are added to one benchmark, so the unit and real-time settings after the loop
    // apply to both.
    for (qint64 n : {20000, 100000})
        load->Args({scaled(n), scaled(n)});
    load->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("AcceptedView", AcceptedView)
        ->Args({scaled(100000), scaled(100000)})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // The third argument, the rows to save, is not scaled: it is 10 in a smoke run and 1000
    // otherwise.
    benchmark::RegisterBenchmark("ReceiptSave", ReceiptSave)
        ->Args({scaled(100000), scaled(100000), bench::smoke() ? 10 : 1000})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("WaybillSearch", WaybillSearch)
        ->Args({scaled(1000000), scaled(100000)})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    // registerAll is passed, not called, so scaled() and smoke() are read only once benchMain runs
    // it.
    return bench::benchMain(argc, argv, registerAll);
}
