// The lists on paper and in files: sorting a long list by a heading, and writing it as CSV,
// XLSX and PDF; the accepted receipts ("Принято") and the worksheet over large tables; the
// journal of changes as its window first shows it.

#include "bench/benchsupport.h"
#include "bench/benchtables.h"
#include "documents/files.h"
#include "documents/gridsort.h"
#include "documents/printing.h"
#include "platform/textgrid.h"
#include "receipts/worksheet.h"
#include "report/journalwindow.h"
#include "store/dataset.h"
#include "store/schemas.h"

#include <QDate>
#include <QPixmap>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace {

const store::TextFormat russian = store::TextFormat::russian(2026);

// The rows' random numbers: a 64-bit linear congruential generator from seed 17, each number
// its upper 31 bits. The yardsticks (sortyardstick.cpp, csvyardstick.py) make the same rows
// with the same generator.
struct ListRandom
{
    quint64 state = 17;
    int bounded(int n)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((state >> 33) % quint64(n));
    }
};

// A report-like grid of rows rows: a card number, a Cyrillic name, a date, a price, a quantity.
std::unique_ptr<platform::TextGrid> listGrid(qint64 rows)
{
    static const QStringList words = {"Болт", "Шайба",     "Втулка", "Корпус",  "Гайка",
                                      "Ёрш",  "Кронштейн", "Ось",    "Пружина", "Фланец"};
    ListRandom random;
    platform::TextRows body;
    body.reserve(rows);
    for (qint64 r = 0; r < rows; ++r) {
        const QString card = QStringLiteral("%1").arg(r % 10000, 4, 10, QLatin1Char('0'));
        const QString word = words[random.bounded(int(words.size()))];
        const QString name = word + QStringLiteral(" М") + QString::number(random.bounded(100));
        const QString date = QDate(2026, 1, 1).addDays(random.bounded(365)).toString("dd.MM.yyyy");
        const int cents = random.bounded(100000);
        const QString price =
            QStringLiteral("%1,%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
        const QString quantity = QString::number(random.bounded(1000));
        body.addRow({card, name, date, price, quantity});
    }
    auto grid = std::make_unique<platform::TextGrid>();
    grid->setColumnCount(5);
    grid->setFixedRows(1);
    grid->setBodyRows(std::move(body));
    return grid;
}

documents::Document documentOf(const platform::TextGrid& grid)
{
    documents::Document document;
    document.title = QStringLiteral("Остатки по складу готовой продукции");
    document.format = russian;
    document.fileStem = QStringLiteral("Остатки");
    document.columns = {{"№ карт.", documents::Kind::Text, false},
                        {"Наименование ЧТО", documents::Kind::Text, false},
                        {"Дата", documents::Kind::Date, false},
                        {"Цена", documents::Kind::Number, false},
                        {"Кол-во", documents::Kind::Number, true}};
    document.rowCount = grid.rowCount() - 1;
    document.cell = [&grid](qsizetype row, int column) {
        return grid.cell(column, int(row) + 1);
    };
    return document;
}

// Arg 0: rows; arg 1: the column (1 names, 2 dates, 4 numbers).
void SortList(benchmark::State& state)
{
    const auto grid = listGrid(state.range(0));
    const int column = int(state.range(1));
    const documents::SortKind kind = column == 1   ? documents::SortKind::Text
                                     : column == 2 ? documents::SortKind::Date
                                                   : documents::SortKind::Number;
    bool ascending = true;
    bench::resetPeakMemory();
    for (auto _ : state) {
        documents::sortGridRows(*grid, column, kind,
                                ascending ? Qt::AscendingOrder : Qt::DescendingOrder, russian);
        ascending = !ascending;
    }
    bench::reportPeakMemory(state);
}

// Arg 0: rows; arg 1: 0 CSV, 1 XLSX, 2 PDF.
void SaveList(benchmark::State& state)
{
    const auto grid = listGrid(state.range(0));
    const documents::Document document = documentOf(*grid);
    QTemporaryDir dir;
    const int format = int(state.range(1));
    bench::resetPeakMemory();
    for (auto _ : state) {
        if (format == 0)
            documents::writeCsv(document, dir.filePath("list.csv"));
        else if (format == 1)
            documents::writeXlsx(document, dir.filePath("list.xlsx"));
        else
            documents::writePdf(document, dir.filePath("list.pdf"));
    }
    bench::reportPeakMemory(state);
}

// The window's three data components and its grid over a folder of tables.
struct ReceiptsRun
{
    explicit ReceiptsRun(const QString& tableFolder)
        : folder(tableFolder), session(bench::sessionFor(folder, dialogs)),
          query1(session.storeEnvironment()), query2(session.storeEnvironment()),
          table1(session.storeEnvironment())
    {
        query1.SetRequestLive(true);
        grid.setFixedRows(1);
        grid.setColumnCount(receipts::worksheetColumns);
    }
    QString folder;
    bench::QuietDialogs dialogs;
    platform::Session session;
    store::TQuery query1;
    store::TQuery query2;
    store::TTable table1;
    platform::TextGrid grid;
};

// "Принято" over a waybill table of arg 0 lines and a receipt table of arg 1 receipts (the
// generator's tables: every fifth name is the one before it and a variant, so names that begin
// other names are common).
void AcceptedView(benchmark::State& state)
{
    const qint64 lines = state.range(0);
    const qint64 receipts = state.range(1);
    ReceiptsRun run(bench::tablesFolder(QStringLiteral("receipts-%1-%2").arg(lines).arg(receipts),
                                        [&](const QString& folder) {
                                            bench::writeWaybills(folder, lines, lines);
                                            bench::writeReceipts(folder, receipts, lines, lines);
                                        }));
    bench::resetPeakMemory();
    for (auto _ : state)
        receipts::showAcceptedView(run.query1, run.query2, run.table1, run.grid, run.session);
    state.counters["rows"] = run.grid.rowCount() - 1;
    bench::reportPeakMemory(state);
}

// The worksheet as "Приход" loads it, over the yardsticks' tables (gen_dbf.py) in the folder
// named by SKLAD_JOIN_TABLES, beside `join hash` on the same files; skipped without it.
void WorksheetJoin(benchmark::State& state)
{
    const QString folder = qEnvironmentVariable("SKLAD_JOIN_TABLES");
    if (folder.isEmpty()) {
        state.SkipWithError("SKLAD_JOIN_TABLES names no folder");
        return;
    }
    ReceiptsRun run(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    bench::resetPeakMemory();
    for (auto _ : state)
        receipts::loadWorksheet(run.query1, run.query2, run.grid, run.session);
    state.counters["rows"] = run.grid.rowCount() - 1;
    bench::reportPeakMemory(state);
}

// "Журнал изменений" over a journal of arg 0 records, as its menu entry opens it: the journal
// read, its rows listed newest first and the window painted for the first time.
void JournalWindow(benchmark::State& state)
{
    const qint64 records = state.range(0);
    const QString folder =
        bench::tablesFolder(QStringLiteral("journal-%1").arg(records),
                            [&](const QString& tables) { bench::writeJournal(tables, records); });
    bench::QuietDialogs dialogs;
    platform::Session session = bench::sessionFor(folder, dialogs);
    const QStringList storekeepers = {"1. Ардинова О.Т.", "2. Бранцева Р.Г.", "3. Гольдина Ф.Ш.",
                                      "4. Дервенко Я.Ю.", "5. Жилкова Ц.Э."};
    int rows = 0;
    bench::resetPeakMemory();
    for (auto _ : state) {
        report::JournalWindow window(session, storekeepers);
        window.readJournal();
        window.show();
        const QPixmap painted = window.grab();
        benchmark::DoNotOptimize(painted);
        rows = window.Grid->rowCount() - 1;
    }
    state.counters["rows"] = rows;
    bench::reportPeakMemory(state, bench::fileSize(folder + store::tables::journalFile));
}

void registerAll()
{
    using bench::scaled;
    auto* sort = benchmark::RegisterBenchmark("SortList", SortList);
    for (int column : {1, 2, 4})
        sort->Args({scaled(1000000), column});
    sort->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("SaveList", SaveList)
        ->Args({scaled(100000), 0})
        ->Args({scaled(100000), 1})
        ->Args({scaled(10000), 2})
        ->Args({scaled(100000), 2})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("AcceptedView", AcceptedView)
        ->Args({scaled(1000000), scaled(1000000)})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("JournalWindow", JournalWindow)
        ->Arg(scaled(1000000))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (!bench::smoke())
        benchmark::RegisterBenchmark("WorksheetJoin", WorksheetJoin)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::benchMain(argc, argv, registerAll);
}
