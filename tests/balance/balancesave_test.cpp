// The balance save: through the main window (button and menu) where the standard error box and
// the window's own state matter, and through saveBalances for the table-driven cases. What was
// written is read back with an independent dBASE reader.

#include "balance/balancesave.h"
#include "documents/messagelist.h"
#include "platform/textgrid.h"
#include "shell/tform1.h"
#include "store/errors.h"
#include "store/tables.h"
#include "tests/balance/balancewindow.h"
#include "tests/support/independentreaders.h"
#include "tests/support/recordingfeedback.h"
#include "tests/support/recordingprogress.h"
#include "tests/support/tablebuilder.h"
#include "tests/support/testsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using testsupport::TableBuilder;

const QString saved = QStringLiteral("Данные сохранены на диск.");
const QString someMissing = QStringLiteral("Вы не ввели некоторые поля!");

QString alreadyStored(const QString& name)
{
    return QStringLiteral("Введенные данные для записи ") + name +
           QStringLiteral(" имеются в базе OSGP.dbf");
}

struct Product
{
    QString chto, nchto, ocn, ves, ei, ci, kzk;
};

Product product(const QString& name)
{
    return {QStringLiteral("8А12345678901234"),
            name,
            QStringLiteral("125.50"),
            QStringLiteral("1.250"),
            QStringLiteral("01"),
            QStringLiteral("16"),
            QStringLiteral("З-0071")};
}

// The catalogue as the supplying system writes it: its own field order and widths, and a field
// the program does not read.
void writeCatalogue(const QString& folder, const QList<Product>& products)
{
    TableBuilder builder(store::tables::catalogFile);
    builder.field(QStringLiteral("NCHTO"), 'C', 60)
        .field(QStringLiteral("CHTO"), 'C', 18)
        .field(QStringLiteral("OCN"), 'N', 12, 2)
        .field(QStringLiteral("VES"), 'N', 10, 3)
        .field(QStringLiteral("EI"), 'C', 3)
        .field(QStringLiteral("CI"), 'C', 2)
        .field(QStringLiteral("KZK"), 'C', 6)
        .field(QStringLiteral("PRIM"), 'C', 10);
    for (const Product& p : products)
        builder.record({p.nchto, p.chto, p.ocn, p.ves, p.ei, p.ci, p.kzk, QStringLiteral("x")});
    builder.write(folder);
}

QList<Product> products(const QStringList& names)
{
    QList<Product> list;
    for (const QString& name : names)
        list.append(product(name));
    return list;
}

// A table read by dbfread, the reader other programs use: its fields and its records with
// dates in ISO form.
struct ReadBack
{
    QJsonArray fields;
    QJsonArray records;
};

ReadBack readWithDbfread(const QString& path)
{
    static const char* script = R"(
import datetime, json, sys, dbfread
t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')
fields = [[f.name, f.type, f.length, f.decimal_count] for f in t.fields]
def plain(v):
    return v.isoformat() if isinstance(v, datetime.date) else v
records = [{k: plain(v) for k, v in r.items()} for r in t]
sys.stdout.write(json.dumps({'fields': fields, 'records': records}, ensure_ascii=False))
)";
    // Debian's interpreter carries the packaged reader even where another python3 comes first.
    const QString python = testsupport::systemPython();
    const testsupport::ReaderRun reader =
        testsupport::runReader(python, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!reader.ok()) {
        ADD_FAILURE() << "dbfread could not read " << path.toStdString() << ": "
                      << reader.err.toStdString();
        return {};
    }
    const QJsonObject root = QJsonDocument::fromJson(reader.out).object();
    return {root.value(QStringLiteral("fields")).toArray(),
            root.value(QStringLiteral("records")).toArray()};
}

QStringList storedNames(const ReadBack& table)
{
    QStringList names;
    for (const QJsonValue& record : table.records)
        names.append(record.toObject().value(QStringLiteral("NCHTO")).toString());
    return names;
}

QJsonObject recordOf(const ReadBack& table, const QString& name)
{
    for (const QJsonValue& record : table.records) {
        if (record.toObject().value(QStringLiteral("NCHTO")).toString() == name)
            return record.toObject();
    }
    ADD_FAILURE() << "no record for " << name.toStdString();
    return {};
}

struct Row
{
    QString card, name, quantity, storekeeper;
};

void fillGrid(platform::TextGrid& grid, const QList<Row>& rows)
{
    grid.setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        grid.setCell(0, r, rows[r].card);
        grid.setCell(1, r, rows[r].name);
        grid.setCell(4, r, rows[r].quantity);
        grid.setCell(5, r, rows[r].storekeeper);
    }
}

// Dialog services that record like the test session's and let a test act while a message is
// on screen, the moment the save waits for the user's OK.
class WatchingDialogs : public platform::DialogServices
{
public:
    WatchingDialogs(RecordingDialogs& recording, std::function<void(const QString&)> onMessage)
        : m_recording(recording), m_onMessage(std::move(onMessage))
    {}
    void message(const QString& text) override
    {
        m_recording.message(text);
        m_onMessage(text);
    }
    bool confirm(const QString& text) override { return m_recording.confirm(text); }
    void error(const QString& text) override { m_recording.error(text); }
    void showModal(QWidget* window) override { m_recording.showModal(window); }
    void showModeless(QWidget* window) override { m_recording.showModeless(window); }

private:
    RecordingDialogs& m_recording;
    std::function<void(const QString&)> m_onMessage;
};

// saveBalances on components of its own, as the main window would hand them over.
class SaveBalances : public ::testing::Test
{
protected:
    SaveBalances()
        : query(test.session().storeEnvironment()), table(test.session().storeEnvironment())
    {
        query.SetRequestLive(true);
        grid.setColumnCount(6);
    }

    void save(const QString& dateText = QStringLiteral("22.12.26"))
    {
        save(test.session(), dateText);
    }
    void save(platform::Session& session, const QString& dateText)
    {
        platform::MessageFeedback shown(*session.dialogs);
        save(session, dateText, shown);
    }
    void save(platform::Session& session, const QString& dateText, platform::Feedback& feedback,
              const store::SaveBatching& limits = {})
    {
        saveWith(query, table, session, dateText, feedback, limits);
    }
    // The save on components of the session's own program folder.
    void saveWith(store::TQuery& q, store::TTable& t, const platform::Session& session,
                  const QString& dateText, platform::Feedback& feedback,
                  const store::SaveBatching& limits)
    {
        // The batching is the process's; the next test gets its own.
        const store::SaveBatching before = store::saveBatching();
        store::setSaveBatching(limits);
        const auto restore = qScopeGuard([&] { store::setSaveBatching(before); });
        balance::saveBalances({q, t,
                               [&q](const QString& name, const QString& columns) {
                                   store::createTable(q, name, columns);
                               }},
                              grid, dateText, store::tables::catalogTableRef(session.programFolder),
                              session, feedback);
    }
    // Batches of two complete rows, so that a few rows make more than one.
    static constexpr store::SaveBatching twoRowBatches{2, 60000};
    QString balancePath() const { return test.path(store::tables::balanceFile); }

    TestSession test;
    store::TQuery query;
    store::TTable table;
    platform::TextGrid grid;
};

// Each combination of entered and empty cells, one row each, in one save: the outcomes come in
// row order, one per row with an entry (a complete row stored, any other refused with what it
// lacks), and only the complete rows are written.
TEST_F(SaveBalances, EachRowGetsTheOutcomeOfWhatWasEntered)
{
    struct Case
    {
        const char* what;
        QString quantity, storekeeper, card;
        QString message; // empty: no message
    };
    const QString blankCard = QStringLiteral("    "); // an editor left untouched
    const QList<Case> cases = {
        {"everything entered", "7", "1", "0001", saved},
        {"no quantity", "", "1", "0002", QStringLiteral("Вы не ввели количество!")},
        {"no storekeeper", "7", "", "0003", QStringLiteral("Вы не выбрали кладовщика!")},
        {"no card", "7", "1", "", QStringLiteral("Вы не ввели № карты!")},
        {"nothing entered", "", "", "", QString()},
        {"card only", "", "", "0005", someMissing},
        {"quantity only", "7", "", "", someMissing},
        {"storekeeper only", "", "1", "", someMissing},
        {"untouched card editor only", "", "", blankCard, someMissing},
        {"untouched card editor and the rest", "9", "3", blankCard, saved},
    };
    QList<Row> rows;
    QStringList names, written;
    std::vector<platform::Outcome> expected;
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.what);
        const int row = int(rows.size());
        names.append(name);
        rows.append({c.card, name, c.quantity, c.storekeeper});
        if (c.message == saved)
            written.append(name);
        if (!c.message.isEmpty())
            expected.push_back({row,
                                c.message == saved ? platform::Outcome::Kind::Stored
                                                   : platform::Outcome::Kind::Refused,
                                c.message});
    }
    writeCatalogue(test.folder(), products(names));
    fillGrid(grid, rows);

    RecordingFeedback feedback;
    save(test.session(), QStringLiteral("22.12.26"), feedback);

    feedback.expect(expected);
    const ReadBack stored = readWithDbfread(balancePath());
    EXPECT_EQ(storedNames(stored), written);
    EXPECT_EQ(recordOf(stored, written[0]).value(QStringLiteral("NKART")).toString(), "0001");
    // dbfread drops trailing blanks: the four-blank card is stored as a blank card.
    EXPECT_EQ(recordOf(stored, written[1]).value(QStringLiteral("NKART")).toString(), "");
    EXPECT_EQ(recordOf(stored, written[1]).value(QStringLiteral("NKL")).toString(), "3");
    EXPECT_FALSE(table.Active());
}

// What a second save finds decides between the identical message and an update of the one
// record: the card number is written but not compared.
TEST_F(SaveBalances, ASecondSaveUpdatesTheOneRecordWhenDateStorekeeperOrQuantityDiffers)
{
    struct Case
    {
        const char* what;
        Row row;
        QString dateText;
        QString message;      // for the row changed
        QString otherMessage; // for the row left as it was
    };
    const QString name = QStringLiteral("Корпус АБВ-1");
    const Row first{QStringLiteral("0001"), name, QStringLiteral("10"), QStringLiteral("1")};
    const QString other = name + QStringLiteral("-2");
    const QList<Case> cases = {
        {"quantity changed",
         {"0001", name, "11", "1"},
         "22.12.26",
         saved + QStringLiteral(" Прежний остаток 10 заменён на 11."),
         alreadyStored(other)},
        {"storekeeper 1 then 2",
         {"0001", name, "10", "2"},
         "22.12.26",
         saved,
         alreadyStored(other)},
        {"date changed", {"0001", name, "10", "1"}, "23.12.26", saved, saved},
        {"same values, leading zeros",
         {"0001", name, "010", "1"},
         "22.12.26",
         alreadyStored(name),
         alreadyStored(other)},
        {"only the card changed",
         {"0009", name, "10", "1"},
         "22.12.26",
         alreadyStored(name),
         alreadyStored(other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSession local;
        writeCatalogue(local.folder(), {product(name), product(other)});
        store::TQuery q(local.session().storeEnvironment());
        store::TTable t(local.session().storeEnvironment());
        const auto run = [&](const Row& row, const QString& dateText) {
            fillGrid(grid, {row, {"0002", other, "5", "4"}});
            platform::MessageFeedback shown(local.dialogs());
            balance::saveBalances({q, t,
                                   [&](const QString& n, const QString& columns) {
                                       store::createTable(q, n, columns);
                                   }},
                                  grid, dateText, store::tables::catalogTableRef(local.folder()),
                                  local.session(), shown);
        };
        run(first, QStringLiteral("22.12.26"));
        local.dialogs().expectMessages({saved, saved});
        const QString path = local.path(store::tables::balanceFile);
        const QByteArray before = testsupport::fileBytes(path);

        run(c.row, c.dateText);

        local.dialogs().expectMessages({c.message, c.otherMessage});
        const ReadBack stored = readWithDbfread(path);
        ASSERT_EQ(storedNames(stored), QStringList({name, other}));
        const QJsonObject record = recordOf(stored, name);
        if (c.message.startsWith(saved)) {
            EXPECT_EQ(record.value(QStringLiteral("OST")).toInt(), c.row.quantity.toInt());
            EXPECT_EQ(record.value(QStringLiteral("NKL")).toString(), c.row.storekeeper);
            EXPECT_EQ(record.value(QStringLiteral("DOST")).toString(),
                      c.dateText == QStringLiteral("22.12.26") ? "2026-12-22" : "2026-12-23");
        } else {
            EXPECT_EQ(testsupport::fileBytes(path), before);
        }
    }
}

// Every record a save adds or changes has its journal record, with the count before and after;
// a row found stored as typed has none. An update that replaces the stored count names both.
TEST_F(SaveBalances, EachWrittenRecordHasItsJournalRecord)
{
    const QString a = QStringLiteral("Корпус АБВ-1"), b = QStringLiteral("Крышка КР-2"),
                  c = QStringLiteral("Винт М6");
    writeCatalogue(test.folder(), products({a, b, c}));
    fillGrid(grid, {{"0001", a, "25", "3"}, {"0002", b, "10", "1"}, {"0003", c, "7", "1"}});
    save();
    test.dialogs().expectMessages({saved, saved, saved});
    // The count replaced, only the storekeeper changed, nothing changed.
    fillGrid(grid, {{"0001", a, "30", "3"}, {"0002", b, "10", "2"}, {"0003", c, "7", "1"}});
    save();
    test.dialogs().expectMessages(
        {saved + QStringLiteral(" Прежний остаток 25 заменён на 30."), saved, alreadyStored(c)});

    struct Expected
    {
        QString operation, storekeeper, card, product;
        std::optional<int> before, after;
    };
    const QString added = QStringLiteral("добавлено"), changed = QStringLiteral("изменено");
    const QList<Expected> expected = {
        {added, "3", "0001", a, std::nullopt, 25}, {added, "1", "0002", b, std::nullopt, 10},
        {added, "1", "0003", c, std::nullopt, 7},  {changed, "3", "0001", a, 25, 30},
        {changed, "2", "0002", b, 10, 10},
    };
    QString error;
    const QJsonArray journal =
        testsupport::dbfreadRecords(test.path(store::tables::journalFile), &error);
    ASSERT_EQ(journal.size(), expected.size()) << error.toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject r = journal[i].toObject();
        const Expected& e = expected[i];
        EXPECT_EQ(r["TABL"].toString(), "OSGP.DBF");
        EXPECT_EQ(r["OPER"].toString(), e.operation);
        EXPECT_EQ(r["NKL"].toString(), e.storekeeper);
        EXPECT_EQ(r["NKART"].toString(), e.card);
        EXPECT_EQ(r["NCHTO"].toString(), e.product);
        EXPECT_EQ(r["DOST"].toString(), "2026-12-22");
        EXPECT_EQ(r["DATA"].toString(), QDate::currentDate().toString(Qt::ISODate));
        EXPECT_FALSE(r["KOMP"].toString().isEmpty());
        if (e.before)
            EXPECT_EQ(r["KOLDO"].toInt(), *e.before);
        else
            EXPECT_TRUE(r["KOLDO"].isNull());
        EXPECT_EQ(r["KOLPOSLE"].toInt(), e.after);
    }
}

// A stored name that merely begins with the row's name is another product.
TEST_F(SaveBalances, ANameThatBeginsALongerStoredNameGetsItsOwnRecord)
{
    const QString shorter = QStringLiteral("Корпус АБВ-1");
    const QString longer = QStringLiteral("Корпус АБВ-1 исп.2");
    writeCatalogue(test.folder(), products({longer, shorter}));
    fillGrid(grid, {{"0001", longer, "10", "1"}});
    save();
    test.dialogs().expectMessages({saved});
    const QJsonObject longerBefore = recordOf(readWithDbfread(balancePath()), longer);

    fillGrid(grid, {{"0002", shorter, "3", "2"}});
    save();

    test.dialogs().expectMessages({saved});
    const ReadBack stored = readWithDbfread(balancePath());
    EXPECT_EQ(storedNames(stored), QStringList({longer, shorter}));
    EXPECT_EQ(recordOf(stored, longer), longerBefore);
    EXPECT_EQ(recordOf(stored, shorter).value(QStringLiteral("OST")).toInt(), 3);
}

// The catalogue's names may be longer than the balance table's NCHTO: such a balance is stored
// under its cut name and must be found by it again, not added anew on every save.
TEST_F(SaveBalances, ANameLongerThanTheBalanceFieldKeepsOneRecord)
{
    const QString longName =
        QStringLiteral("АБВГ.302123.045 Корпус приборного шкафа в сборе, исп. 12");
    ASSERT_GT(longName.size(), 50);
    writeCatalogue(test.folder(), products({longName}));
    fillGrid(grid, {{"0001", longName, "10", "1"}});
    save();
    test.dialogs().expectMessages({saved});

    save();
    test.dialogs().expectMessages({QStringLiteral("Введенные данные для записи ") + longName +
                                   QStringLiteral(" имеются в базе OSGP.dbf")});

    fillGrid(grid, {{"0001", longName, "12", "1"}});
    save();
    test.dialogs().expectMessages({saved + QStringLiteral(" Прежний остаток 10 заменён на 12.")});
    const ReadBack stored = readWithDbfread(balancePath());
    EXPECT_EQ(storedNames(stored), QStringList({longName.left(50)}));
    EXPECT_EQ(stored.records.at(0).toObject().value(QStringLiteral("OST")).toInt(), 12);
}

TEST_F(SaveBalances, ADateTextThatIsNoDateStopsAtTheFirstCompleteRow)
{
    writeCatalogue(test.folder(), products({"Болт М10", "Гайка М10"}));
    fillGrid(grid, {{"", "Болт М10", "4", ""},
                    {"0001", "Болт М10", "4", "1"},
                    {"0002", "Гайка М10", "5", "1"}});

    EXPECT_THROW(save(QStringLiteral("  .  .  ")), store::ConversionError);

    test.dialogs().expectMessages({someMissing});
    EXPECT_TRUE(readWithDbfread(balancePath()).records.isEmpty());
    EXPECT_FALSE(table.Active());
}

TEST_F(SaveBalances, ABlankPriceOrWeightInTheCatalogueIsStoredBlank)
{
    Product blank = product(QStringLiteral("Шайба 10"));
    blank.ocn.clear();
    blank.ves.clear();
    writeCatalogue(test.folder(), {blank});
    fillGrid(grid, {{"0001", blank.nchto, "2", "5"}});

    save();

    test.dialogs().expectMessages({saved});
    const QJsonObject record = recordOf(readWithDbfread(balancePath()), blank.nchto);
    EXPECT_TRUE(record.value(QStringLiteral("OCN")).isNull());
    EXPECT_TRUE(record.value(QStringLiteral("VES")).isNull());
    EXPECT_EQ(record.value(QStringLiteral("CHTO")).toString(), blank.chto);
}

// The message of a saved row is shown only once its record is on disk; a post that fails shows
// the engine's error and never that message, and the rows before it stay stored.
TEST_F(SaveBalances, SavedIsShownOnlyForARecordOnDisk)
{
    writeCatalogue(test.folder(), products({"Болт М10", "Гайка М10", "Винт М6"}));
    fillGrid(grid, {{"0001", "Болт М10", "4", "1"},
                    {"", "Гайка М10", "5", ""},
                    {"0003", "Винт М6", "6", "1"}});
    QList<QStringList> onDiskAtMessage;
    QByteArray layout;
    WatchingDialogs watching(test.dialogs(), [&](const QString& text) {
        QFile file(balancePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(10);
        if (text == saved) {
            // Another program rewrites the table's layout while the save waits for the OK.
            layout = file.read(2);
            file.seek(10);
            file.write(QByteArray("\x01\x00", 2));
        } else {
            file.write(layout); // put back, to be read here
        }
        file.close();
        onDiskAtMessage.append(storedNames(readWithDbfread(balancePath())));
    });
    platform::Session session = test.session();
    session.dialogs = &watching;
    platform::MessageFeedback shown(watching);

    EXPECT_THROW(save(session, QStringLiteral("22.12.26"), shown, {1, 60000}),
                 store::TableFileError);

    test.dialogs().expectMessages({saved, someMissing});
    EXPECT_EQ(onDiskAtMessage, QList<QStringList>({{"Болт М10"}, {"Болт М10"}}));
    EXPECT_FALSE(table.Active());
}

// The outcomes of a batch are handed over once every row of it is on disk, in row order, also
// when a row of the next batch stops the save: its rows before that row are stored and reported,
// that row and those after it are not.
TEST_F(SaveBalances, ABatchIsReportedOnceItsRowsAreOnDiskAndAnErrorEndsItAtItsRow)
{
    writeCatalogue(test.folder(),
                   products({"Болт М10", "Гайка М10", "Шайба 10", "Винт М6", "Шпилька М8"}));
    fillGrid(grid, {{"0003", "Шайба 10", "2", "1"}});
    save();
    test.dialogs().expectMessages({saved});

    fillGrid(grid, {{"0001", "Болт М10", "4", "1"},
                    {"", "Гайка М10", "5", ""},
                    {"0002", "Гайка М10", "5", "1"},
                    {"0003", "Шайба 10", "2", "1"},
                    {"0004", "Винт М6", "123456", "1"},
                    {"0005", "Шпилька М8", "1", "1"}});
    RecordingFeedback feedback;
    QList<QStringList> onDiskAtReport;
    feedback.setOnReport([&](const platform::Outcome&) {
        onDiskAtReport.append(storedNames(readWithDbfread(balancePath())));
    });

    EXPECT_THROW(save(test.session(), QStringLiteral("22.12.26"), feedback, twoRowBatches),
                 store::ConversionError);

    using Kind = platform::Outcome::Kind;
    feedback.expect({{0, Kind::Stored, saved},
                     {1, Kind::Refused, someMissing},
                     {2, Kind::Stored, saved},
                     {3, Kind::AlreadyStored, alreadyStored("Шайба 10")}});
    const QStringList firstBatch = {"Шайба 10", "Болт М10", "Гайка М10"};
    EXPECT_EQ(onDiskAtReport, QList<QStringList>(4, firstBatch));
    EXPECT_EQ(storedNames(readWithDbfread(balancePath())), firstBatch);
    EXPECT_FALSE(table.Active());
}

// The catalogue is read once, its records taken from the file as their rows come: when the
// supplying system rewrites it while a batch's messages wait, a product whose record number now
// holds another product's record is looked up again by name, never stored with that one's data.
TEST_F(SaveBalances, ACatalogueRewrittenBetweenBatchesGivesEachRowItsOwnProduct)
{
    QList<Product> catalogue = products({"Болт М10", "Гайка М10", "Винт М6"});
    for (int i = 0; i < catalogue.size(); ++i)
        catalogue[i].chto = QStringLiteral("800000%1").arg(i);
    writeCatalogue(test.folder(), catalogue);
    fillGrid(grid, {{"0001", "Болт М10", "4", "1"},
                    {"0002", "Гайка М10", "5", "1"},
                    {"0003", "Винт М6", "6", "1"}});
    RecordingFeedback feedback;
    feedback.setOnReport([&](const platform::Outcome& outcome) {
        if (outcome.row == 0)
            writeCatalogue(test.folder(), {catalogue[2], catalogue[0], catalogue[1]});
    });

    save(test.session(), QStringLiteral("22.12.26"), feedback, twoRowBatches);

    using Kind = platform::Outcome::Kind;
    feedback.expect({{0, Kind::Stored, saved}, {1, Kind::Stored, saved}, {2, Kind::Stored, saved}});
    const ReadBack stored = readWithDbfread(balancePath());
    ASSERT_EQ(storedNames(stored), QStringList({"Болт М10", "Гайка М10", "Винт М6"}));
    EXPECT_EQ(recordOf(stored, "Винт М6").value(QStringLiteral("CHTO")).toString(), "8000002");
}

// "Отмена" in the progress: the save ends with the batch under way, its rows stored and
// reported, then says how far it got; stopped on the last row it has nothing left to stop.
TEST_F(SaveBalances, AStopEndsTheSaveAfterTheRowsDoneAndSaysHowFarItGot)
{
    using Kind = platform::Outcome::Kind;
    const QStringList names = {"Болт М10", "Гайка М10", "Шайба 10", "Винт М6", "Шпилька М8"};
    const struct
    {
        qint64 stopFrom;
        int rowsDone; // grid rows gone through
    } cases[] = {{3, 3}, {2, 2}, {5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopFrom);
        TestSession local;
        writeCatalogue(local.folder(), products(names));
        fillGrid(grid, {{"0001", names[0], "4", "1"},
                        {"", names[1], "5", ""},
                        {"0003", names[2], "6", "1"},
                        {"0004", names[3], "7", "1"},
                        {"0005", names[4], "8", "1"}});
        local.dialogs().answerStopFrom(c.stopFrom);
        RecordingFeedback feedback;
        store::TQuery q(local.session().storeEnvironment());
        store::TTable t(local.session().storeEnvironment());
        saveWith(q, t, local.session(), QStringLiteral("22.12.26"), feedback, twoRowBatches);

        std::vector<platform::Outcome> expected;
        QStringList written;
        for (int row = 0; row < c.rowsDone; ++row) {
            if (row == 1) {
                expected.push_back({row, Kind::Refused, someMissing});
            } else {
                expected.push_back({row, Kind::Stored, saved});
                written.append(names[row]);
            }
        }
        if (c.rowsDone < 5)
            expected.push_back({platform::Outcome::noRow, Kind::Stopped,
                                QStringLiteral("Сохранение прервано: обработано %1 из 5 строк, "
                                               "остальные не сохранены.")
                                    .arg(c.rowsDone)});
        feedback.expect(expected);
        EXPECT_EQ(storedNames(readWithDbfread(local.path(store::tables::balanceFile))), written);
        const std::vector<ProgressRecord> progress = local.dialogs().takeProgress();
        ASSERT_EQ(progress.size(), 1u);
        EXPECT_EQ(progress[0].what, QStringLiteral("Сохранение остатков"));
        EXPECT_EQ(progress[0].total, 5);
        EXPECT_TRUE(progress[0].stoppable);
        EXPECT_EQ(progress[0].lastDone, c.rowsDone);
        EXPECT_TRUE(progress[0].ended);
        EXPECT_FALSE(t.Active());
    }
}

// The rows of a batch before the last are told while the save's progress window is still up;
// the last batch's rows, and the end of a stopped save, come after it has gone, so that no
// finished window stands behind the save's last words.
TEST_F(SaveBalances, TheLastWordsComeAfterTheProgressHasGone)
{
    const QStringList names = {"Болт М10", "Гайка М10", "Шайба 10"};
    for (const qint64 stopFrom : {qint64(0), qint64(2)}) {
        SCOPED_TRACE(stopFrom);
        TestSession local;
        writeCatalogue(local.folder(), products(names));
        fillGrid(grid, {{"0001", names[0], "4", "1"},
                        {"0002", names[1], "5", "1"},
                        {"0003", names[2], "6", "1"}});
        if (stopFrom > 0)
            local.dialogs().answerStopFrom(stopFrom);
        RecordingFeedback feedback;
        std::vector<bool> underWay;
        feedback.setOnReport([&](const platform::Outcome&) {
            underWay.push_back(local.dialogs().progressUnderWay());
        });
        store::TQuery q(local.session().storeEnvironment());
        store::TTable t(local.session().storeEnvironment());
        saveWith(q, t, local.session(), QStringLiteral("22.12.26"), feedback, twoRowBatches);
        // Two rows, then the third; stopped at the second: the two rows, then the stop.
        const std::vector<bool> expected = stopFrom == 0 ? std::vector<bool>{true, true, false}
                                                         : std::vector<bool>{false, false, false};
        EXPECT_EQ(underWay, expected);
        EXPECT_EQ(feedback.take().size(), 3u);
    }
}

// Another copy of the program, a live process, saves into the same table between two batches
// of this save: it gets the lock while this save reports its first batch, and its record of a
// product this save stores later is found and updated, never added a second time.
TEST_F(SaveBalances, AnotherCopySavesBetweenTwoBatchesAndItsRecordIsUpdated)
{
    // The other copy (copy 0 of 1, round 0) saves into <root>/0/: "Изделие 0", card 0001,
    // quantity 1.
    const QString folder = test.folder() + QStringLiteral("0/");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeCatalogue(folder, products({"Изделие 0", "Изделие 1", "Изделие 2"}));
    platform::Session session{folder, test.session().locale, &test.dialogs()};
    fillGrid(grid, {{"0001", "Изделие 1", "7", "2"},
                    {"0002", "Изделие 2", "7", "2"},
                    {"0003", "Изделие 0", "7", "2"}});
    const QString path = folder + store::tables::balanceFile;
    RecordingFeedback feedback;
    QList<QStringList> onDiskAtReport;
    QByteArray otherSaid;
    feedback.setOnReport([&](const platform::Outcome&) {
        onDiskAtReport.append(storedNames(readWithDbfread(path)));
        if (!otherSaid.isNull())
            return;
        QProcess other;
        other.start(QStringLiteral(SKLAD_SAVER),
                    {QStringLiteral("race"), test.folder(), QStringLiteral("0"),
                     QStringLiteral("1"), QStringLiteral("1")});
        ASSERT_TRUE(other.waitForFinished(60000));
        otherSaid = other.readAllStandardOutput();
    });

    store::TQuery q(session.storeEnvironment());
    store::TTable t(session.storeEnvironment());
    saveWith(q, t, session, QStringLiteral("22.12.26"), feedback, twoRowBatches);

    using Kind = platform::Outcome::Kind;
    // The other copy's count of the shared product is the one replaced.
    feedback.expect(
        {{0, Kind::Stored, saved},
         {1, Kind::Stored, saved},
         {2, Kind::Stored, saved + QStringLiteral(" Прежний остаток 1 заменён на 7.")}});
    otherSaid.replace("\r\n", "\n"); // the saver's lines as Windows ends them
    EXPECT_TRUE(otherSaid.startsWith("B 0\n")) << otherSaid.toStdString();
    EXPECT_EQ(onDiskAtReport, QList<QStringList>({{"Изделие 1", "Изделие 2"},
                                                  {"Изделие 1", "Изделие 2", "Изделие 0"},
                                                  {"Изделие 1", "Изделие 2", "Изделие 0"}}));
    const ReadBack stored = readWithDbfread(path);
    ASSERT_EQ(storedNames(stored), QStringList({"Изделие 1", "Изделие 2", "Изделие 0"}));
    const QJsonObject third = recordOf(stored, QStringLiteral("Изделие 0"));
    EXPECT_EQ(third.value(QStringLiteral("OST")).toInt(), 7);
    EXPECT_EQ(third.value(QStringLiteral("NKART")).toString(), "0003");
    EXPECT_EQ(third.value(QStringLiteral("NKL")).toString(), "2");
}

// The main window, driven as the storekeeper drives it.
class SaveThroughWindow : public ::testing::Test
{
protected:
    void open(const QStringList& catalogue)
    {
        writeCatalogue(test.folder(), products(catalogue));
        window = std::make_unique<BalanceWindow>(test.session());
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }

    void enter(int row, const QString& card, const QString& quantity, const QString& storekeeper)
    {
        Form1->StringGrid1->setCell(0, row, card);
        Form1->StringGrid1->setCell(4, row, quantity);
        Form1->StringGrid1->setCell(5, row, storekeeper);
    }
    void clickSave() { QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton); }
    // "Файл" → "Сохранить" with the mouse.
    void chooseSaveFromMenu()
    {
        QMenuBar* bar = Form1->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(Form1->N1->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->N1));
        QTest::mouseClick(Form1->N1, Qt::LeftButton, {},
                          Form1->N1->actionGeometry(Form1->N2).center());
    }
    QString balancePath() const { return test.path(store::tables::balanceFile); }

    TestSession test;
    std::unique_ptr<BalanceWindow> window;
};

TEST_F(SaveThroughWindow, TheFirstSaveCreatesTheBalanceTableAndAddsEveryCompleteRow)
{
    open({"Корпус АБВ-1", "Крышка КР-2", "Винт М6"});
    ASSERT_FALSE(QFileInfo::exists(balancePath()));
    enter(0, "0001", "12", "3");
    enter(2, "0003", "99999", "5");

    clickSave();

    test.dialogs().expectShown(
        {{RecordingDialogs::Kind::Message, saved}, {RecordingDialogs::Kind::Message, saved}});
    const ReadBack stored = readWithDbfread(balancePath());
    const QJsonArray expectedFields = QJsonDocument::fromJson(R"([
        ["NKART", "C", 4, 0], ["DOST", "D", 8, 0], ["CHTO", "C", 18, 0],
        ["NCHTO", "C", 50, 0], ["OCN", "N", 14, 2], ["VES", "N", 12, 3],
        ["NKL", "C", 1, 0], ["NSKL", "C", 2, 0], ["EI", "C", 2, 0], ["CI", "C", 2, 0],
        ["OST", "N", 6, 0], ["KZK", "C", 6, 0]])")
                                          .array();
    EXPECT_EQ(stored.fields, expectedFields);
    ASSERT_EQ(storedNames(stored), QStringList({"Корпус АБВ-1", "Винт М6"}));
    const Product p = product("Корпус АБВ-1");
    const QJsonObject expectedRecord{
        {"NKART", "0001"}, {"DOST", "2026-12-22"}, {"CHTO", p.chto}, {"NCHTO", p.nchto},
        {"OCN", 125.5},    {"VES", 1.25},          {"NKL", "3"},     {"NSKL", "72"},
        {"EI", "01"},      {"CI", p.ci},           {"OST", 12},      {"KZK", p.kzk}};
    EXPECT_EQ(stored.records[0].toObject(), expectedRecord);
    EXPECT_EQ(stored.records[1].toObject().value("OST").toInt(), 99999);
    EXPECT_FALSE(Form1->Table1->Active());
    // The grid keeps what was entered; Query1 stays on the last look-up.
    EXPECT_EQ(Form1->StringGrid1->cell(4, 0), "12");
    EXPECT_EQ(Form1->Query1->FieldText("NCHTO"), "Винт М6");
}

TEST_F(SaveThroughWindow, SavingAgainFromTheMenuWithoutChangesWritesNothing)
{
    open({"Корпус АБВ-1", "Крышка КР-2"});
    enter(0, "0001", "12", "3");
    enter(1, "0002", "7", "1");
    clickSave();
    test.dialogs().expectMessages({saved, saved});
    const QByteArray before = testsupport::fileBytes(balancePath());
    // The receipts window shares Table1 and may have left it open on a table of its own.
    Form1->Table1->SetTableName(test.path(store::tables::catalogFile));
    Form1->Table1->Open();

    chooseSaveFromMenu();

    test.dialogs().expectMessages({alreadyStored("Корпус АБВ-1"), alreadyStored("Крышка КР-2")});
    EXPECT_EQ(testsupport::fileBytes(balancePath()), before);
}

// A row typed again that the save finds stored already (its card number is not compared) counts
// as saved: "Да" to the question before "Все записи" lists the whole catalogue anew.
TEST_F(SaveThroughWindow, ARowFoundStoredAlreadyIsNoLongerAskedAbout)
{
    open({"Корпус АБВ-1", "Крышка КР-2"});
    enter(0, "0001", "12", "3");
    clickSave();
    test.dialogs().expectMessages({saved});
    enter(0, "0009", "12", "3");

    test.dialogs().answerNextQuestion(platform::DialogServices::SaveAnswer::Save);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);

    test.dialogs().expectQuestions({QStringLiteral("Введённые данные не сохранены. Сохранить?")});
    test.dialogs().expectMessages({alreadyStored("Корпус АБВ-1")});
    EXPECT_EQ(Form1->StringGrid1->cell(0, 0), QString());
    EXPECT_EQ(Form1->StringGrid1->cell(4, 0), QString());
}

// A dangling link where the table would go: the existence test finds no file, and the table
// cannot be made there, whoever runs the tests.
// The catalogue is named by its full path inside the statements: a quote in the folder's name
// must neither break them nor change what they say.
TEST_F(SaveThroughWindow, AProgramFolderWithAQuoteInItsNameListsTheCatalogueAndSaves)
{
    const QString folder = test.folder() + QStringLiteral("склад O'Brien/");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeCatalogue(folder, products({"Корпус АБВ-1", "Крышка КР-2"}));
    platform::Session session{folder, test.session().locale, &test.dialogs()};
    window = std::make_unique<BalanceWindow>(session);
    Form1->show();
    ASSERT_EQ(Form1->StringGrid1->cell(1, 0), QStringLiteral("Корпус АБВ-1"));
    ASSERT_EQ(Form1->StringGrid1->cell(1, 1), QStringLiteral("Крышка КР-2"));
    enter(1, "0002", "7", "2");

    clickSave();

    test.dialogs().expectMessages({saved});
    EXPECT_EQ(storedNames(readWithDbfread(folder + store::tables::balanceFile)),
              QStringList({"Крышка КР-2"}));
}

// Many rows lacking entries: the first five messages come as boxes, the rest in one list of the
// row, its product and the message; nothing is written.
TEST_F(SaveThroughWindow, ManyIncompleteRowsGiveFiveBoxesAndTheRestInOneList)
{
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names.append(QStringLiteral("Изделие %1").arg(i));
    open(names);
    const QString noCard = QStringLiteral("Вы не ввели № карты!");
    const QString noStorekeeper = QStringLiteral("Вы не выбрали кладовщика!");
    for (int row = 0; row < 8; ++row) {
        if (row % 2)
            enter(row, "", "5", "1");
        else
            enter(row, "0001", "5", "");
    }
    std::vector<std::vector<QString>> listed;
    test.dialogs().setModalHandler([&](QWidget* window) {
        auto* list = dynamic_cast<documents::MessageListWindow*>(window);
        ASSERT_TRUE(list);
        EXPECT_EQ(test.dialogs().takeMessages(),
                  QStringList({noStorekeeper, noCard, noStorekeeper, noCard, noStorekeeper}))
            << "the boxes come first";
        const platform::TextGrid& grid = *list->grid();
        for (int row = 0; row < grid.rowCount(); ++row)
            listed.push_back({grid.cell(0, row), grid.cell(1, row), grid.cell(2, row)});
    });

    clickSave();

    EXPECT_EQ(listed, (std::vector<std::vector<QString>>{{"Строка", "Изделие", "Сообщение"},
                                                         {"6", "Изделие 6", noCard},
                                                         {"7", "Изделие 7", noStorekeeper},
                                                         {"8", "Изделие 8", noCard}}));
    test.dialogs().expectNothingShown();
    EXPECT_EQ(storedNames(readWithDbfread(balancePath())), QStringList());
}

// A save that stops with an error after more than five messages lists the rest first: the error
// is the last word, in the standard error box.
TEST_F(SaveThroughWindow, AnErrorAfterManyMessagesComesAfterTheirList)
{
    QStringList names;
    for (int i = 1; i <= 7; ++i)
        names.append(QStringLiteral("Изделие %1").arg(i));
    open(names);
    writeCatalogue(test.folder(), products(names.mid(0, 6)));
    for (int row = 0; row < 6; ++row)
        enter(row, "", "5", "1");
    enter(6, "0007", "5", "1");
    int lists = 0;
    test.dialogs().setModalHandler([&](QWidget* window) {
        auto* list = dynamic_cast<documents::MessageListWindow*>(window);
        ASSERT_TRUE(list);
        ++lists;
        EXPECT_EQ(list->grid()->rowCount(), 2) << "the heading and the sixth row's message";
        EXPECT_EQ(list->grid()->cell(0, 1), "6");
        EXPECT_EQ(test.dialogs().takeErrors(), QStringList()) << "the error comes after the list";
    });

    clickSave();

    EXPECT_EQ(lists, 1);
    EXPECT_EQ(test.dialogs().takeMessages().size(), 5u);
    EXPECT_EQ(test.dialogs().takeError(),
              QStringLiteral("Изделие «Изделие 7» не найдено в каталоге KACZCH.DBF"));
}

TEST_F(SaveThroughWindow, ATableThatCannotBeCreatedStopsTheSaveWithItsMessage)
{
    open({"Корпус АБВ-1"});
    ASSERT_TRUE(QFile::link(test.path(QStringLiteral("missing/OSGP.DBF")), balancePath()));
    ASSERT_FALSE(QFileInfo::exists(balancePath()));
    enter(0, "0001", "12", "3");

    clickSave();

    const QString error = test.dialogs().takeError();
    EXPECT_EQ(error.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Ошибка открытия таблицы"));
    EXPECT_TRUE(error.contains(QStringLiteral("ссылка на несуществующий файл")))
        << error.toStdString();
    test.dialogs().expectNothingShown();
    EXPECT_FALSE(QFileInfo::exists(balancePath()));
    EXPECT_FALSE(QFileInfo::exists(test.path(QStringLiteral("missing"))));
    EXPECT_FALSE(Form1->Query1->Active());
    EXPECT_FALSE(Form1->Table1->Active());
}

// A journal the engine will not write (its last record cut short) stops the save in the error
// box, naming the journal, before anything of the balance table is changed.
TEST_F(SaveThroughWindow, ADamagedJournalRefusesTheSaveAndChangesNothing)
{
    open({"Корпус АБВ-1", "Крышка КР-2"});
    enter(0, "0001", "12", "3");
    clickSave();
    test.dialogs().expectMessages({saved});
    const QString journal = test.path(store::tables::journalFile);
    ASSERT_TRUE(QFile::resize(journal, QFileInfo(journal).size() - 10));
    const QByteArray balances = testsupport::fileBytes(balancePath());
    const QByteArray journalBytes = testsupport::fileBytes(journal);
    enter(0, "0001", "13", "3");
    enter(1, "0002", "5", "3");

    clickSave();

    const QString error = test.dialogs().takeError();
    EXPECT_TRUE(error.contains(QStringLiteral("Журнал изменений"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("JOURNAL.DBF"))) << error.toStdString();
    test.dialogs().expectNothingShown();
    EXPECT_EQ(testsupport::fileBytes(balancePath()), balances);
    EXPECT_EQ(testsupport::fileBytes(journal), journalBytes);
    EXPECT_FALSE(Form1->Table1->Active());
}

TEST_F(SaveThroughWindow, AQuantityTooWideForTheFieldStopsAtItsRow)
{
    open({"Корпус АБВ-1", "Крышка КР-2", "Винт М6"});
    enter(0, "0001", "12", "3");
    enter(1, "0002", "123456", "3");
    enter(2, "0003", "5", "3");

    clickSave();

    test.dialogs().expectShown(
        {{RecordingDialogs::Kind::Message, saved},
         {RecordingDialogs::Kind::Error,
          "Количество 123456 для «Крышка КР-2» не помещается в поле OST (не более 99999)"}});
    EXPECT_EQ(storedNames(readWithDbfread(balancePath())), QStringList({"Корпус АБВ-1"}));
    EXPECT_FALSE(Form1->Table1->Active());
}

TEST_F(SaveThroughWindow, AProductGoneFromTheCatalogueStopsAtItsRow)
{
    open({"Корпус АБВ-1", "Крышка КР-2", "Винт М6"});
    writeCatalogue(test.folder(), products({"Корпус АБВ-1", "Винт М6"}));
    enter(0, "0001", "12", "3");
    enter(1, "0002", "7", "3");
    enter(2, "0003", "5", "3");

    clickSave();

    test.dialogs().expectShown({{RecordingDialogs::Kind::Message, saved},
                                {RecordingDialogs::Kind::Error,
                                 "Изделие «Крышка КР-2» не найдено в каталоге KACZCH.DBF"}});
    EXPECT_EQ(storedNames(readWithDbfread(balancePath())), QStringList({"Корпус АБВ-1"}));
    EXPECT_FALSE(Form1->Table1->Active());
}

} // namespace
