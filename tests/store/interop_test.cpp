// What the engine writes must open in the readers people already use, and what those tools
// write must read here with the same values. The tools are installed by scripts/setup; a
// missing one fails the test rather than skipping it.
#include "store/conversions.h"
#include "store/dbftable.h"
#include "store/errors.h"
#include "tests/support/independentreaders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace store;

namespace {

// One format serves both directions: writeOwnTable encodes its text values with it, and
// expectForeignRecords turns the read values back into text with it.
const TextFormat kRussian = TextFormat::russian(2026);

// The defaults describe a run that never completed, so a Result left unfilled fails both the
// started check and any comparison of exitCode with 0.
struct Result
{
    // Filled from the reader's finished flag, so true stands for a completed run and not merely a
    // launch.
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString& program, const QStringList& args)
{
    const testsupport::ReaderRun reader = testsupport::runReader(program, args);
    Result r;
    r.started = reader.finished;
    r.exitCode = reader.exitCode;
    r.out = reader.out;
    r.err = reader.err;
    return r;
}

// Debian's python3-dbfread and python3-dbf live in the system interpreter, which a user's
// own python3 earlier on PATH does not see.
QString python()
{
    return testsupport::systemPython();
}

// With -c the interpreter puts "-c" in sys.argv[0], so the first entry of args reaches the script
// as sys.argv[1].
Result runPython(const QString& script, const QStringList& args = {})
{
    return run(python(), QStringList{QStringLiteral("-c"), script} + args);
}

::testing::AssertionResult pythonModule(const char* module, const char* package)
{
    // The import runs in the same interpreter as the test scripts, so a module installed only for
    // another Python still counts as missing. An interpreter that cannot run ends in the same
    // failure.
    const Result r = runPython(QStringLiteral("import %1").arg(QLatin1String(module)));
    if (r.started && r.exitCode == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << package << " is not installed for " << python().toStdString()
           << " (scripts/setup installs it): " << r.err.toStdString();
}

::testing::AssertionResult tool(const char* name)
{
    if (testsupport::readerInstalled(QLatin1String(name)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name << " is not installed (package gdal-bin; scripts/setup installs it)";
}

Value text(const char* s)
{
    return Value::text(QString::fromUtf8(s));
}

// A balance-like table written by the engine: Cyrillic text, both kinds of N, a date, blanks
// and one deleted record.
QString writeOwnTable(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("OSGP.DBF"));
    // Each entry is name, type, width and decimals. The order matters twice: add() below encodes
    // values by position, and the dbfread test compares the field list in this order.
    DbfTable::create(path, {{"NKART", 'C', 4, 0},
                            {"DOST", 'D', 8, 0},
                            {"NCHTO", 'C', 50, 0},
                            {"OCN", 'N', 14, 2},
                            {"VES", 'N', 12, 3},
                            {"OST", 'N', 6, 0},
                            {"NKL", 'C', 1, 0}});
    DbfTable t(path);
    // Encodes the values into a blank record by position, so a shorter list would leave its
    // trailing fields blank. It returns what appendRecord gives, which deleteRecord later takes to
    // find the record.
    auto add = [&](const QList<Value>& values) {
        QByteArray rec = t.blankRecord();
        for (int i = 0; i < values.size(); ++i)
            t.encodeField(rec, i, values.at(i), kRussian);
        return t.appendRecord(rec);
    };
    // The date and OST are passed as text on purpose, so the encoder has to convert them:
    // "07.03.2026" must come out as 7 March 2026, and "-99999" takes up all six characters of its
    // N(6,0) field.
    add({text("0042"), text("07.03.2026"), text("Болт М10 ёЁ «Щ» №5"), Value::number(12.5),
         Value::number(0.125), text("-99999"), text("3")});
    // The deleted record sits between the two live ones, so a reader that ignored the deletion
    // mark would return it as the second row and the comparisons would fail.
    const qint64 gone = add({text("0043"), text("08.03.2026"), text("Удалённая"), Value::number(1),
                             Value::number(1), Value::number(1), text("1")});
    // Null and zero must stay distinct: OCN and VES are null and have to read back as blank, while
    // OST is a real 0 and has to read back as 0.
    add({Value(), Value(), text("Гайка"), Value(), Value(), Value::number(0), Value()});
    t.deleteRecord(gone);
    return path;
}

TEST(Interop, OwnTableReadsTheSameInDbfread)
{
    ASSERT_TRUE(pythonModule("dbfread", "python3-dbfread"));
    QTemporaryDir dir;
    const QString path = writeOwnTable(dir.path());
    // The script prints one JSON object so that everything can be compared at once. Dates are the
    // values with isoformat, which JSON cannot hold directly; None becomes null. Iterating the
    // table yields live records only.
    const Result r = runPython(QStringLiteral(R"(
import dbfread, json, sys
t = dbfread.DBF(sys.argv[1])
print(json.dumps({
    "encoding": t.encoding, "version": t.header.dbversion, "count": t.header.numrecords,
    "date": str(t.date),
    "fields": [[f.name, f.type, f.length, f.decimal_count] for f in t.fields],
    "records": [{k: (v.isoformat() if hasattr(v, "isoformat") else v) for k, v in r.items()}
                for r in t]}))
)"),
                               {path});
    // Checked before parsing, since output that is not JSON would become an empty object and bury
    // the script's own error under unrelated mismatches.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject got = QJsonDocument::fromJson(r.out).object();
    // No encoding is passed to dbfread, so it has to work this out from the language byte in the
    // table's header.
    EXPECT_EQ(got["encoding"].toString(), QStringLiteral("cp1251"));
    EXPECT_EQ(got["version"].toInt(), 3);
    // The header counts the deleted record too, so this is 3 while the record list below holds 2.
    EXPECT_EQ(got["count"].toInt(), 3);
    EXPECT_EQ(got["date"].toString(), QDate::currentDate().toString(Qt::ISODate));
    const QJsonArray fields = QJsonDocument::fromJson(R"([["NKART","C",4,0],["DOST","D",8,0],
        ["NCHTO","C",50,0],["OCN","N",14,2],["VES","N",12,3],["OST","N",6,0],["NKL","C",1,0]])")
                                  .array();
    EXPECT_EQ(got["fields"].toArray(), fields);
    // Blank fields differ by type: a blank C reads as an empty string, but a blank D or N reads as
    // null.
    const QJsonArray records = QJsonDocument::fromJson(R"([
        {"NKART":"0042","DOST":"2026-03-07","NCHTO":"Болт М10 ёЁ «Щ» №5","OCN":12.5,"VES":0.125,
         "OST":-99999,"NKL":"3"},
        {"NKART":"","DOST":null,"NCHTO":"Гайка","OCN":null,"VES":null,"OST":0,"NKL":""}])")
                                   .array();
    EXPECT_EQ(got["records"].toArray(), records) << r.out.toStdString();
}

// ogrinfo -al lists "  NAME (Type) = value" lines per feature and, with -so, "NAME: Type (w.d)".
QList<QMap<QString, QString>> ogrFeatures(const QByteArray& listing)
{
    QList<QMap<QString, QString>> features;
    for (const QByteArray& raw : listing.split('\n')) {
        // For "  OCN (Real) = 12.50", splitting at single spaces gives two empty parts, then "OCN"
        // and "(Real)", so the key is "OCN (Real)" and the value "12.50". A value that itself
        // contains " = " is kept whole. Lines before the first OGRFeature are skipped.
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("OGRFeature(")))
            features.append(QMap<QString, QString>());
        else if (!features.isEmpty() && line.startsWith(QLatin1String("  ")) &&
                 line.contains(QLatin1String(") = ")))
            features.last().insert(line.section(QLatin1Char(' '), 2, 2) + QLatin1Char(' ') +
                                       line.section(QLatin1Char(' '), 3, 3),
                                   line.section(QLatin1String(" = "), 1));
    }
    return features;
}

TEST(Interop, OwnTableReadsTheSameInOgrinfo)
{
    ASSERT_TRUE(tool("ogrinfo"));
    QTemporaryDir dir;
    const QString path = writeOwnTable(dir.path());

    const Result schema = run(QStringLiteral("ogrinfo"), {"-ro", "-al", "-so", path});
    ASSERT_EQ(schema.exitCode, 0) << schema.err.toStdString();
    // GDAL's feature count includes deleted records; its listing below does not show them.
    for (const char* line :
         {"NKART: String (4.0)", "DOST: Date (10.0)", "NCHTO: String (50.0)", "OCN: Real (14.2)",
          "VES: Real (12.3)", "OST: Integer (6.0)", "NKL: String (1.0)"})
        EXPECT_TRUE(schema.out.contains(line)) << line << "\n" << schema.out.toStdString();

    const Result listing = run(QStringLiteral("ogrinfo"), {"-ro", "-al", "-q", path});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    const auto features = ogrFeatures(listing.out);
    // Must stop the test on a mismatch, because features.at(0) and features.at(1) are indexed
    // below.
    ASSERT_EQ(features.size(), 2) << listing.out.toStdString();
    // Values are compared as ogrinfo prints them, so 12.5 in a field with two decimals appears as
    // "12.50". Comparing the whole map also catches an extra or missing field.
    const QMap<QString, QString> first = {
        {"NKART (String)", "0042"},
        {"DOST (Date)", "2026/03/07"},
        {"NCHTO (String)", QString::fromUtf8("Болт М10 ёЁ «Щ» №5")},
        {"OCN (Real)", "12.50"},
        {"VES (Real)", "0.125"},
        {"OST (Integer)", "-99999"},
        {"NKL (String)", "3"},
    };
    EXPECT_EQ(features.at(0), first) << listing.out.toStdString();
    EXPECT_EQ(features.at(1).value("NCHTO (String)"), QString::fromUtf8("Гайка"));
    EXPECT_EQ(features.at(1).value("OST (Integer)"), QStringLiteral("0"));
    // A blank date is left unset, which ogrinfo does not list at all; blank numbers are null.
    for (const char* blank : {"DOST (Date)", "OCN (Real)", "VES (Real)"})
        EXPECT_EQ(features.at(1).value(blank, QStringLiteral("(null)")), QStringLiteral("(null)"))
            << blank;
}

// The same two live records and one deleted record, as each foreign writer stored them.
void expectForeignRecords(const QString& path, CodePage codePage, bool withLogical)
{
    // Several tables pass through this helper, so each failure names the file it came from.
    SCOPED_TRACE(path.toStdString());
    const DbfTable t(path);
    EXPECT_EQ(t.codePage(), codePage);
    QList<QList<Value>> rows;
    // Fields are looked up by name, so the extra NOTE column in one layout and the absent OK
    // column in the ogr2ogr tables do not disturb the comparison.
    t.forEachLive([&](qint64, QByteArrayView r) {
        QList<Value> row;
        for (const char* f : {"NAME", "QTY", "DAY", "N"})
            row.append(t.fieldValue(r, t.fieldIndex(QLatin1String(f))));
        if (withLogical)
            row.append(t.fieldValue(r, t.fieldIndex(QStringLiteral("OK"))));
        rows.append(row);
    });
    // Guards the indexing below. A fatal assertion returns only from this helper, so the caller's
    // loop still goes on to its next table.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(toText(rows[0][0], kRussian), QString::fromUtf8("Болт М10 ёЁ"));
    EXPECT_EQ(rows[0][1], Value::number(-12.5));
    EXPECT_EQ(rows[0][2], Value::date(QDate(2026, 3, 7)));
    EXPECT_EQ(rows[0][3], Value::number(42));
    EXPECT_EQ(toText(rows[1][0], kRussian), QString::fromUtf8("Гайка"));
    // QTY, DAY and N were left empty by the writer and must read as null, however that writer
    // fills a blank field.
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(rows[1][i].isNull()) << i;
    if (withLogical) {
        EXPECT_EQ(rows[0][4], Value::logical(true));
        EXPECT_TRUE(rows[1][4].isNull());
    }
}

TEST(Interop, TablesWrittenByPythonDbfReadTheSame)
{
    ASSERT_TRUE(pythonModule("dbf", "python3-dbf"));
    QTemporaryDir dir;
    // dBASE III without and with a memo file, the Clipper flavour, and Visual FoxPro (its
    // header carries the 263-byte backlink); python-dbf marks DOS 866 as 0x26.
    struct Case
    {
        const char* type;
        // The codec is what python-dbf writes with; codePage below is what DbfTable must then
        // detect by itself.
        const char* codec;
        // Column order must match the tuples appended by the script, and a layout containing
        // "NOTE" makes the script add a memo value to each of them.
        const char* layout;
        int version;
        CodePage codePage;
    } cases[] = {
        {"db3", "cp1251", "NAME C(20); QTY N(10,2); DAY D; N N(5,0); OK L", 0x03,
         CodePage::Windows1251},
        {"db3", "cp866", "NAME C(20); QTY N(10,2); DAY D; N N(5,0); OK L; NOTE M", 0x83,
         CodePage::Dos866},
        {"clp", "cp866", "NAME C(20); QTY N(10,2); DAY D; N N(5,0); OK L", 0x03, CodePage::Dos866},
        {"vfp", "cp1251", "NAME C(20); QTY N(10,2); DAY D; N N(5,0); OK L", 0x30,
         CodePage::Windows1251},
    };
    int k = 0;
    for (const Case& c : cases) {
        // Numbered names keep the cases apart, since two of them share the type db3.
        const QString path = dir.filePath(QStringLiteral("T%1.DBF").arg(k++));
        const Result r = runPython(QStringLiteral(R"(
import dbf, datetime, sys
path, kind, codec, layout = sys.argv[1:5]
t = dbf.Table(path, layout, dbf_type=kind, codepage=codec)
t.open(dbf.READ_WRITE)
memo = ("Примечание",) if "NOTE" in layout else ()
t.append(("Болт М10 ёЁ", -12.5, datetime.date(2026, 3, 7), 42, True) + memo)
t.append(("Удалённая", 1, datetime.date(2026, 1, 1), 1, False) + memo)
t.append(("Гайка", None, None, None, None) + memo)
dbf.delete(t[1])
t.close()
)"),
                                   {path, c.type, c.codec, c.layout});
        ASSERT_EQ(r.exitCode, 0) << c.type << " " << c.codec << ": " << r.err.toStdString();
        // Reads the fixed 32-byte start of the header. If the file cannot be opened the result is
        // empty, and the size assertion stops the test before bytes[0] is touched.
        const QByteArray bytes = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.read(32) : QByteArray();
        }();
        ASSERT_EQ(bytes.size(), 32);
        // The cast matters where char is signed: 0x83 would otherwise compare as -125 instead of
        // 131.
        EXPECT_EQ(uchar(bytes[0]), c.version) << c.type << " " << c.codec;
        expectForeignRecords(path, c.codePage, true);
    }
}

TEST(Interop, TablesWrittenByOgr2ogrReadTheSame)
{
    ASSERT_TRUE(tool("ogr2ogr"));
    QTemporaryDir dir;
    {
        // The enclosing block destroys both files, which flushes and closes them, before ogr2ogr
        // reads them.
        QFile csv(dir.filePath(QStringLiteral("in.csv")));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("NAME,QTY,DAY,N\n\"Болт М10 ёЁ\",-12.5,2026/03/07,42\n\"Гайка\",,,\n");
        // GDAL takes the column types from a .csvt file with the same base name as the CSV.
        // Without it the columns would arrive as strings and the number and date checks would
        // fail.
        QFile types(dir.filePath(QStringLiteral("in.csvt")));
        ASSERT_TRUE(types.open(QIODevice::WriteOnly));
        types.write("\"String(20)\",\"Real(10.2)\",\"Date\",\"Integer(5)\"\n");
    }
    // GDAL writes driver byte 0 and names the code page in a .cpg side file; it fills blank
    // numbers with '*' and blank dates with zeros.
    for (const auto& [encoding, codePage] :
         {std::pair{"CP1251", CodePage::Windows1251}, std::pair{"CP866", CodePage::Dos866}}) {
        // Each encoding gets its own output, such as outCP1251.dbf, so its side file cannot be
        // mistaken for that of the other run.
        const QString out = dir.filePath(QStringLiteral("out%1.dbf").arg(QLatin1String(encoding)));
        const Result r = run(QStringLiteral("ogr2ogr"),
                             {"-f", "ESRI Shapefile", "-lco",
                              QStringLiteral("ENCODING=%1").arg(QLatin1String(encoding)), out,
                              dir.filePath(QStringLiteral("in.csv"))});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The CSV has no OK column, so the logical checks are switched off.
        expectForeignRecords(out, codePage, false);
    }
}

} // namespace
