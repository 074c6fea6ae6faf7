#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"
#include "tests/support/independentreaders.h"
#include "tests/support/tablebuilder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace store;

namespace {

// The fields of a table as an independent reader sees them: name, type, width, decimals.
QString fieldsByDbfread(const QString& path)
{
    const QString python = testsupport::systemPython();
    const testsupport::ReaderRun reader = testsupport::runReader(
        python, {QStringLiteral("-c"),
                 QStringLiteral("import sys, dbfread; t = dbfread.DBF(sys.argv[1]); "
                                "print(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, "
                                "f.decimal_count) for f in t.fields), len(list(t)))"),
                 path});
    if (!reader.ok())
        return QStringLiteral("dbfread failed: ") + QString::fromUtf8(reader.err);
    return QString::fromUtf8(reader.out).trimmed();
}

struct CreateCase
{
    QString name;
    QString columns;
    QString file;
    QString fields; // as fieldsByDbfread prints them, then the record count
};

TEST(CreateTable, MakesExactlyTheListedFields)
{
    const CreateCase cases[] = {
        {tables::balanceCreateName, tables::balanceColumns, tables::balanceFile,
         "NKART:C:4:0 DOST:D:8:0 CHTO:C:18:0 NCHTO:C:50:0 OCN:N:14:2 VES:N:12:3 NKL:C:1:0 "
         "NSKL:C:2:0 EI:C:2:0 CI:C:2:0 OST:N:6:0 KZK:C:6:0 0"},
        {tables::receiptCreateName, tables::receiptColumns, tables::receiptFile,
         "NKL:N:3:0 NAKL:C:4:0 NCHTO:C:50:0 DOST:D:8:0 KOL:N:11:0 NKOL:N:11:0 CI:C:2:0 0"},
        {tables::journalCreateName, tables::journalColumns, tables::journalFile,
         "DATA:D:8:0 VREMYA:C:8:0 KOMP:C:24:0 POLZ:C:24:0 NKL:C:2:0 TABL:C:8:0 OPER:C:9:0 "
         "NKART:C:4:0 NAKL:C:4:0 NCHTO:C:50:0 DOST:D:8:0 KOLDO:N:11:0 KOLPOSLE:N:11:0 "
         "PRICH:C:80:0 0"},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QTemporaryDir dir;
        TQuery query(Environment{dir.path() + QLatin1Char('/'), TextFormat::russian(2024)});
        createTable(query, c.name, c.columns);
        EXPECT_FALSE(query.Active());
        EXPECT_EQ(query.SQL.text(), QStringLiteral("CREATE TABLE ") + c.name + QLatin1Char('(') +
                                        c.columns + QLatin1Char(')'));
        const QString path = dir.path() + QLatin1Char('/') + c.file;
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_EQ(fieldsByDbfread(path).toStdString(), c.fields.toStdString());

        // A second creation finds the table there and leaves it alone.
        const QByteArray before = testsupport::fileBytes(path);
        try {
            createTable(query, c.name, c.columns);
            ADD_FAILURE() << "created the table twice";
        } catch (const TableFileError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка открытия таблицы\n")));
            EXPECT_TRUE(e.message().contains(QStringLiteral("уже существует"))) << e.what();
        }
        EXPECT_EQ(testsupport::fileBytes(path), before);
    }
}

TEST(CreateTable, FailureGivesItsOwnMessageAndLeavesTheQueryClosed)
{
    QTemporaryDir elsewhere;
    testsupport::TableBuilder("KACZCH.DBF").field("NCHTO", 'C', 50).write(elsewhere.path());
    QTemporaryDir dir;
    // The program folder is a file here, so that nothing can be created in it.
    const QString notAFolder = dir.path() + QStringLiteral("/file");
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TQuery query(Environment{notAFolder + QLatin1Char('/'), TextFormat::russian(2024)});
    query.SQL.Add(QStringLiteral("Select * from ") +
                  tables::catalogTableRef(elsewhere.path() + QLatin1Char('/')));
    query.Open();
    ASSERT_TRUE(query.Active());
    try {
        createTable(query, tables::balanceCreateName, tables::balanceColumns);
        ADD_FAILURE() << "created a table where none can be";
    } catch (const TableFileError& e) {
        EXPECT_EQ(e.message().section(QLatin1Char('\n'), 0, 0),
                  QStringLiteral("Ошибка открытия таблицы"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("папка программы не найдена"))) << e.what();
    }
    EXPECT_FALSE(query.Active());

    // A column list the dialect refuses gives the same first line.
    TQuery good(Environment{elsewhere.path() + QLatin1Char('/'), TextFormat::russian(2024)});
    try {
        createTable(good, QStringLiteral("\"X.DBF\""), QStringLiteral("A INTEGER"));
        ADD_FAILURE() << "took an unknown column type";
    } catch (const TableFileError& e) {
        EXPECT_EQ(e.message().section(QLatin1Char('\n'), 0, 0),
                  QStringLiteral("Ошибка открытия таблицы"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("INTEGER"))) << e.what();
    }
    EXPECT_FALSE(QFile::exists(elsewhere.path() + QStringLiteral("/X.DBF")));
}

} // namespace

// The existence test before a save must agree with the engine, which takes a file whose name
// differs only in letter case; otherwise a save would try to create a second table beside it.
// A copy killed while it built a table leaves the file it built it in. The next creation in
// the folder removes such files once they are old enough to belong to no live copy, and only
// those.
TEST(CreateTable, RemovesOnlyOldFilesOfKilledCreations)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QDateTime now = QDateTime::currentDateTime();
    struct Leftover
    {
        QString name;
        int minutesOld;
        bool removed;
    };
    const Leftover files[] = {
        {QStringLiteral("~OSGP.DBF.4711-0a1b2c3d.tmp"), 11, true},
        {QStringLiteral("~Prin.dbf.12-ffffffff.tmp"), 60 * 24, true}, // another table's
        {QStringLiteral("~OSGP.DBF.4712-00000001.tmp"), 2, false},    // being built right now
        {QStringLiteral("~OSGP.DBF.tmp"), 60, false},                 // not a name creation makes
        {QStringLiteral("~отчёт.docx.tmp"), 60, false},
        {QStringLiteral("OSGP.DBF.4711-0a1b2c3d.tmp"), 60, false},
        {QStringLiteral("~OSGP.DBF.4711-0a1b2c3d.tmp.bak"), 60, false},
    };
    for (const Leftover& f : files) {
        QFile file(folder + f.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a table");
        file.flush();
        ASSERT_TRUE(
            file.setFileTime(now.addSecs(-60 * f.minutesOld), QFileDevice::FileModificationTime));
    }

    TQuery query(Environment{folder, TextFormat::russian(2026)});
    createTable(query, tables::balanceCreateName, tables::balanceColumns);

    for (const Leftover& f : files)
        EXPECT_EQ(QFile::exists(folder + f.name), !f.removed) << f.name.toStdString();
    EXPECT_TRUE(QFile::exists(folder + tables::balanceFile));
}

TEST(TableFileExists, FindsTheFileAsTheEngineDoes)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    EXPECT_FALSE(tables::tableFileExists(folder, tables::balanceFile));

    for (const QString& onDisk : {QStringLiteral("osgp.dbf"), QStringLiteral("OSGP.DBF")}) {
        QFile file(folder + onDisk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A file without a byte is what a creation cut short leaves: no table yet.
        EXPECT_FALSE(tables::tableFileExists(folder, tables::balanceFile));
        file.write("\x03");
        file.close();
        EXPECT_TRUE(tables::tableFileExists(folder, tables::balanceFile)) << onDisk.toStdString();
        EXPECT_TRUE(tables::tableFileExists(folder, QStringLiteral("Osgp.Dbf")));
        EXPECT_FALSE(tables::tableFileExists(folder, tables::receiptFile));
        QFile::remove(folder + onDisk);
    }
}

namespace {

QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

// What stands in the table's place, and what the storekeeper is told after the first line.
TEST(CreateTable, SaysWhyAFileCannotBeMadeWhereSomethingElseLies)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* cause;
    };
    const Case cases[] = {
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); },
         "на месте файла таблицы лежит папка OSGP.DBF"},
#ifdef Q_OS_UNIX
        {"a pipe",
         [](const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
         },
         "OSGP.DBF не является файлом"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        c.make(folder + tables::balanceFile);
        EXPECT_FALSE(tables::tableFileExists(folder, tables::balanceFile));
        TQuery query(Environment{folder, TextFormat::russian(2024)});
        try {
            tables::ensureTable(folder, tables::balanceFile, [&] {
                createTable(query, tables::balanceCreateName, tables::balanceColumns);
            });
            ADD_FAILURE() << "created";
        } catch (const TableFileError& e) {
            EXPECT_EQ(firstLine(e.message()), QStringLiteral("Ошибка открытия таблицы"));
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.cause))) << e.what();
        }
        // Reading it is refused at once too, without waiting on the pipe for a writer.
        EXPECT_THROW(DbfTable{folder + tables::balanceFile}, TableFileError);
        EXPECT_EQ(filesIn(folder), QStringList{tables::balanceFile}) << "left a file behind";
    }
}

#ifdef Q_OS_UNIX // a Windows folder has no write permission of its own to take away
TEST(CreateTable, AFolderWithoutTheRightToWriteIsNamedAsTheCause)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder";
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    TQuery query(Environment{folder, TextFormat::russian(2024)});
    try {
        createTable(query, tables::balanceCreateName, tables::balanceColumns);
        ADD_FAILURE() << "created";
    } catch (const TableFileError& e) {
        EXPECT_EQ(firstLine(e.message()), QStringLiteral("Ошибка открытия таблицы"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("нет права записи в папку программы")))
            << e.what();
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(filesIn(folder).isEmpty());
}
#endif

// A power loss during an earlier creation leaves a file without a byte: the next save makes
// the table again in its place, and one that another copy made meanwhile is simply taken.
TEST(EnsureTable, MakesAnEmptyFileATableAndTakesOneAnotherCopyMadeMeanwhile)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString path = folder + tables::receiptFile;
    {
        QFile empty(path);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    TQuery query(Environment{folder, TextFormat::russian(2024)});
    const auto create = [&] {
        createTable(query, tables::receiptCreateName, tables::receiptColumns);
    };
    tables::ensureTable(folder, tables::receiptFile, create);
    EXPECT_EQ(fieldsByDbfread(path).toStdString(),
              "NKL:N:3:0 NAKL:C:4:0 NCHTO:C:50:0 DOST:D:8:0 KOL:N:11:0 NKOL:N:11:0 CI:C:2:0 0");
    EXPECT_EQ(filesIn(folder), QStringList{tables::receiptFile});

    // The table appears between the existence test and the creation: the creation fails, the
    // save goes on with that table, which is left as it is.
    ASSERT_TRUE(QFile::remove(path));
    const QByteArray winners =
        testsupport::TableBuilder(tables::receiptFile).field("NKL", 'N', 3).record({"1"}).bytes();
    tables::ensureTable(folder, tables::receiptFile, [&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(winners);
        file.close();
        create();
    });
    EXPECT_EQ(testsupport::fileBytes(path), winners);

    // Any other failure is the save's error.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_THROW(tables::ensureTable(folder, tables::receiptFile,
                                     [&] {
                                         createTable(query, QStringLiteral("\"Prin.dbf\""),
                                                     QStringLiteral("A INTEGER"));
                                     }),
                 TableFileError);
}

// The catalogue is the one table named by its full path inside statement text.
TEST(CatalogTableRef, ReachesTheCatalogueInAFolderOfAnyName)
{
    for (const char* name :
         {"склад O'Brien", "''", "a 'b' c", "кавычка\"двойная", "x;--", "%_ (1)", "\\'"}) {
        SCOPED_TRACE(name);
#ifdef Q_OS_WIN
        if (std::strpbrk(name, "\"\\")) // no Windows folder name holds these
            continue;
#endif
        QTemporaryDir dir;
        const QString folder =
            dir.path() + QLatin1Char('/') + QString::fromUtf8(name) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        testsupport::TableBuilder(tables::catalogFile)
            .field("NCHTO", 'C', 50)
            .record({"Изделие 1"})
            .record({"Изделие 2"})
            .write(folder);
        TQuery query(Environment{folder, TextFormat::russian(2024)});
        query.SQL.Add(QStringLiteral("select * from ") + tables::catalogTableRef(folder) +
                      QStringLiteral(" where NCHTO = :name"));
        query.SetParamText(QStringLiteral("name"), QStringLiteral("Изделие 2"));
        try {
            query.Open();
            EXPECT_EQ(query.RecordCount(), 1);
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}
