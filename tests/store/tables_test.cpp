#include "store/dataset.h"
#include "store/errors.h"
#include "store/tables.h"
#include "tests/support/independentreaders.h"
#include "tests/support/tablebuilder.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace store;

namespace {

// The fields of a table as an independent reader sees them: name, type, width, decimals.
QString fieldsByDbfread(const QString& path)
{
    const QString python = testsupport::systemPython();
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys, dbfread; t = dbfread.DBF(sys.argv[1]); "
                                    "print(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, "
                                    "f.decimal_count) for f in t.fields), len(list(t)))"),
                     path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("dbfread failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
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
            EXPECT_EQ(e.message(), QStringLiteral("Ошибка открытия таблицы"));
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
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка открытия таблицы"));
    }
    EXPECT_FALSE(query.Active());

    // A column list the dialect refuses gives the same message.
    TQuery good(Environment{elsewhere.path() + QLatin1Char('/'), TextFormat::russian(2024)});
    try {
        createTable(good, QStringLiteral("\"X.DBF\""), QStringLiteral("A INTEGER"));
        ADD_FAILURE() << "took an unknown column type";
    } catch (const TableFileError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка открытия таблицы"));
    }
    EXPECT_FALSE(QFile::exists(elsewhere.path() + QStringLiteral("/X.DBF")));
}

} // namespace

// The existence test before a save must agree with the engine, which takes a file whose name
// differs only in letter case; otherwise a save would try to create a second table beside it.
TEST(TableFileExists, FindsTheFileAsTheEngineDoes)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    EXPECT_FALSE(tables::tableFileExists(folder, tables::balanceFile));

    for (const QString& onDisk : {QStringLiteral("osgp.dbf"), QStringLiteral("OSGP.DBF")}) {
        QFile file(folder + onDisk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(tables::tableFileExists(folder, tables::balanceFile)) << onDisk.toStdString();
        EXPECT_TRUE(tables::tableFileExists(folder, QStringLiteral("Osgp.Dbf")));
        EXPECT_FALSE(tables::tableFileExists(folder, tables::receiptFile));
        QFile::remove(folder + onDisk);
    }
}
