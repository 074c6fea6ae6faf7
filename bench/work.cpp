// sklad-work <job> <folder> [text] [--check]: one job of the program done once over the tables of a
// folder, through the functions the windows call, in a process that then exits, so that the whole
// process can be timed from outside beside the bare C anchors:
//
//   like <folder> [text]     the name search's statement opened and its records counted
//   search <folder> [text]   the name search as the main window runs it, with its listing
//   list <folder>            the whole catalogue listed into the entry grid
//   worksheet <folder>       the worksheet as "Приход" loads it
//   save <folder> [rows]     the receipt save of the first rows waybill lines (1000 unless
//                            given), 1 accepted of each for storekeeper 1 on the session's
//                            day, as "Сохранить" of "Приход" stores them: it writes the
//                            folder's receipt table, so run it on a copy
//   start <folder>           nothing: the cost of a process with its application object
//
// Prints what the job produced (its count of rows; with --check also checksums of the rows, to
// compare builds and the anchors: they take longer than some jobs, so timed runs leave them
// out) and, last, the seconds of the job itself, measured before the checksums. The
// process then leaves at once, without taking its grid and tables apart: the program keeps
// them for as long as the window shows them, so their teardown is no part of the job.

#include "balance/entrygrid.h"
#include "bench/benchsupport.h"
#include "platform/textgrid.h"
#include "receipts/receiptsave.h"
#include "receipts/worksheet.h"
#include "store/conversions.h"
#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

bool g_check = false;

// A checksum of every cell of the grid's body in order, so that two builds can be shown to
// fill the same grid.
std::uint64_t cellsChecksum(const platform::TextGrid& grid, int firstRow)
{
    std::uint64_t sum = 0;
    for (int row = firstRow; row < grid.rowCount(); ++row)
        for (int column = 0; column < grid.columnCount(); ++column)
            sum = sum * 1000003u + qHash(grid.cell(column, row), 0) + std::uint64_t(column);
    return sum;
}

std::unique_ptr<platform::TextGrid> entryGrid()
{
    auto grid = std::make_unique<platform::TextGrid>();
    grid->setFixedRows(0);
    grid->setColumnCount(balance::entryColumnCount);
    return grid;
}

void printSeconds(qint64 nanoseconds)
{
    std::printf(" %.6f\n", double(nanoseconds) / 1e9);
}

int like(const platform::Session& session, const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    store::TQuery query(session.storeEnvironment());
    query.SQL.Add(balance::selectCatalogue(store::tables::catalogTableRef(session.programFolder)) +
                  QStringLiteral(" where NCHTO like :PATTERN"));
    query.SetParamText(QStringLiteral("PATTERN"), QLatin1Char('%') + text + QLatin1Char('%'));
    query.Open();
    const int found = query.RecordCount();
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("%d", found);
    printSeconds(elapsed);
    return 0;
}

int search(const platform::Session& session, const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    store::TQuery query(session.storeEnvironment());
    auto grid = entryGrid();
    const bool found = balance::searchCatalogue(
        query, store::tables::catalogTableRef(session.programFolder), text, session.locale, *grid);
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("%d", found ? grid->rowCount() : 0);
    if (g_check)
        std::printf(" %llu", static_cast<unsigned long long>(cellsChecksum(*grid, 0)));
    printSeconds(elapsed);
    return 0;
}

int list(const platform::Session& session)
{
    QElapsedTimer timer;
    timer.start();
    store::TQuery query(session.storeEnvironment());
    auto grid = entryGrid();
    balance::listWholeCatalogue(query, store::tables::catalogTableRef(session.programFolder), *grid,
                                session.locale.textFormat());
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("%d", grid->rowCount());
    if (g_check)
        std::printf(" %llu", static_cast<unsigned long long>(cellsChecksum(*grid, 0)));
    printSeconds(elapsed);
    return 0;
}

// The outstanding quantities summed as the C join sums them: lines, total, and the total
// weighted by the line's place.
int worksheet(const platform::Session& session)
{
    QElapsedTimer timer;
    timer.start();
    store::TQuery query1(session.storeEnvironment());
    store::TQuery query2(session.storeEnvironment());
    query1.SetRequestLive(true);
    platform::TextGrid grid;
    grid.setFixedRows(1);
    grid.setColumnCount(receipts::worksheetColumns);
    receipts::loadWorksheet(query1, query2, grid, session);
    const qint64 elapsed = timer.nsecsElapsed();
    const int lines = grid.rowCount() - 1;
    std::printf("%d", lines);
    if (!g_check) {
        printSeconds(elapsed);
        return 0;
    }
    std::int64_t total = 0;
    std::uint64_t weighted = 0;
    for (int line = 1; line <= lines; ++line) {
        QString text = grid.cell(3, line);
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        const auto outstanding = std::int64_t(text.toDouble());
        total += outstanding;
        weighted += std::uint64_t(line) * std::uint64_t(outstanding);
    }
    std::printf(" %lld %llu %llu", static_cast<long long>(total),
                static_cast<unsigned long long>(weighted),
                static_cast<unsigned long long>(cellsChecksum(grid, 1)));
    printSeconds(elapsed);
    return 0;
}

// Prints the rows stored and refused. The grid is filled from the waybill lines before the
// clock starts, as the storekeeper fills it before pressing "Сохранить".
int save(const platform::Session& session, int rows)
{
    platform::TextGrid grid;
    grid.setFixedRows(1);
    grid.setColumnCount(receipts::worksheetColumns);
    {
        store::TQuery lines(session.storeEnvironment());
        lines.Reopen(QStringLiteral("Select NAKL, NCHTO, KOL, CI from ") +
                     store::tables::waybillRef);
        const store::TextFormat format = session.locale.textFormat();
        const QString today = session.locale.today().toString(QStringLiteral("dd.MM.yyyy"));
        const auto text = [&](int recNo, const char* field) {
            return store::toText(lines.valueAt(recNo, QString::fromLatin1(field)), format);
        };
        std::vector<std::vector<QString>> body;
        for (int recNo = 1; recNo <= qMin(rows, lines.RecordCount()); ++recNo)
            body.push_back({text(recNo, "NAKL"), text(recNo, "NCHTO"), today, text(recNo, "KOL"),
                            QStringLiteral("1"), QString(), text(recNo, "CI")});
        grid.setBodyRows(std::move(body));
    }
    struct Counted : platform::Feedback
    {
        void report(const platform::Outcome& outcome) override
        {
            stored += outcome.kind == platform::Outcome::Kind::Stored ? 1 : 0;
            refused += outcome.kind == platform::Outcome::Kind::Refused ? 1 : 0;
        }
        int stored = 0;
        int refused = 0;
    } counted;
    QElapsedTimer timer;
    timer.start();
    store::TQuery query1(session.storeEnvironment());
    store::TQuery query2(session.storeEnvironment());
    store::TTable table1(session.storeEnvironment());
    query1.SetRequestLive(true);
    receipts::saveReceipts({query1, table1,
                            [&](const QString& name, const QString& columns) {
                                store::createTable(query2, name, columns);
                            }},
                           grid, {true, 1}, session, counted);
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("%d %d", counted.stored, counted.refused);
    printSeconds(elapsed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStringList args = application.arguments();
    g_check = args.removeAll(QStringLiteral("--check")) > 0;
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(
            stderr,
            "usage: sklad-work like|search|list|worksheet|start <folder> [text] [--check] | "
            "sklad-work save <folder> [rows]\n");
        return 2;
    }
    const QString job = args.at(1);
    const QString folder = QDir(args.at(2)).absolutePath() + QLatin1Char('/');
    const QString text = args.size() == 4 ? args.at(3) : QStringLiteral("Шестерня");
    bench::QuietDialogs dialogs;
    const platform::Session session = bench::sessionFor(folder, dialogs);
    int result = 2;
    try {
        if (job == QLatin1String("like"))
            result = like(session, text);
        else if (job == QLatin1String("search"))
            result = search(session, text);
        else if (job == QLatin1String("list"))
            result = list(session);
        else if (job == QLatin1String("worksheet"))
            result = worksheet(session);
        else if (job == QLatin1String("save"))
            result = save(session, args.size() == 4 ? args.at(3).toInt() : 1000);
        else if (job == QLatin1String("start"))
            result = std::printf("0 0.000000\n") > 0 ? 0 : 1;
        else
            std::fprintf(stderr, "unknown job %s\n", job.toUtf8().constData());
    } catch (const store::Error& error) {
        std::fprintf(stderr, "%s\n", error.message().toUtf8().constData());
        result = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}
