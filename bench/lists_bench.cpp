// The lists on paper and in files: sorting a long list by a heading, and writing it as CSV,
// XLSX and PDF.

#include "bench/benchsupport.h"
#include "documents/files.h"
#include "documents/gridsort.h"
#include "documents/printing.h"
#include "platform/textgrid.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace {

const store::TextFormat russian = store::TextFormat::russian(2026);

// A report-like grid of rows rows: a card number, a Cyrillic name, a date, a price, a quantity.
std::unique_ptr<platform::TextGrid> listGrid(qint64 rows)
{
    static const QStringList words = {"Болт", "Шайба",     "Втулка", "Корпус",  "Гайка",
                                      "Ёрш",  "Кронштейн", "Ось",    "Пружина", "Фланец"};
    QRandomGenerator random(17);
    platform::TextRows body;
    body.reserve(rows);
    for (qint64 r = 0; r < rows; ++r) {
        const QString card = QStringLiteral("%1").arg(r % 10000, 4, 10, QLatin1Char('0'));
        const QString name = words[random.bounded(int(words.size()))] + QStringLiteral(" М") +
                             QString::number(random.bounded(100));
        const QString date = QDate(2026, 1, 1).addDays(random.bounded(365)).toString("dd.MM.yyyy");
        const QString price = QString::number(random.bounded(100000) / 100.0, 'f', 2)
                                  .replace(QLatin1Char('.'), QLatin1Char(','));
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
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::benchMain(argc, argv, registerAll);
}
