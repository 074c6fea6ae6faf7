// Drives the data components over one table file as the windows do (a live TQuery, with or
// without a condition, and a TTable), while a second handle, as another copy of the program or
// another program would, edits, deletes, appends, packs or reorders the file between the
// operations the input chooses. A model of the file kept here says what every record must hold.
// After each step the file is decoded from its bytes, apart from the engine, and compared with
// the model: a post or delete through a component lands on the record the component showed
// (the one with the key it read, or with every field as read when no key fields are set), or is
// refused with RecordChangedError when the file no longer holds that record, and nothing else
// changes. A freshly opened set, and one read again whole, holds the file's live records in file
// order. Any difference, crash, sanitizer report or exception other than the engine's own errors
// is a finding.
#include "fuzz/fuzzsupport.h"
#include "store/dataset.h"
#include "store/dbftable.h"
#include "store/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using fuzzsupport::Input;

[[noreturn]] void finding(const char* what)
{
    fuzzsupport::finding("datacomponents_fuzz", what);
}

const QString& folder()
{
    return fuzzsupport::scratchFolder("datacomponents-fuzz");
}

const QString& tablePath()
{
    static const QString path = folder() + QStringLiteral("OSGP.DBF");
    return path;
}

// The layout the target creates: KOD C(6), NAME C(10), KOL N(6).
constexpr int kKodAt = 1, kKodWidth = 6;
constexpr int kNameAt = 7, kNameWidth = 10;
constexpr int kKolAt = 17, kKolWidth = 6;
constexpr int kRecordLength = 23;

struct Row
{
    QString kod;
    QString name;           // as stored: cut to the width, trailing blanks dropped
    std::optional<int> kol; // blank: none
    bool deleted = false;

    bool operator==(const Row&) const = default;
};

QString nameFrom(Input& in)
{
    // Equal prefixes, blanks inside and at the end, both letter cases.
    static const char* const words[] = {"BOLT", "bolt", "BOLT M6", "BOLT M8", "NUT",
                                        "",     " NUT", "WASHER",  "W",       "BOLT  "};
    QString name = QString::fromLatin1(words[in.below(10)]);
    if (in.below(4) == 0)
        name += QString::number(in.below(100));
    return name;
}

std::optional<int> kolFrom(Input& in)
{
    const int pick = in.below(8);
    if (pick == 0)
        return std::nullopt;
    if (pick == 1)
        return -in.below(1000);
    return in.below(1000);
}

store::Value kolValue(const std::optional<int>& kol)
{
    return kol ? store::Value::number(*kol) : store::Value();
}

QString stored(const QString& name)
{
    QString s = name.left(kNameWidth);
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

// The file decoded from its bytes alone.
struct FileImage
{
    QList<Row> rows;
    qint64 headerCount = 0;
    bool endMarker = false;
};

FileImage decodeFile()
{
    QFile file(tablePath());
    if (!file.open(QIODevice::ReadOnly))
        finding("the table file cannot be read back");
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 32)
        finding("the table file lost its header");
    const auto u8 = [&](int i) {
        return qint64(uchar(bytes[i]));
    };
    FileImage image;
    image.headerCount = u8(4) | (u8(5) << 8) | (u8(6) << 16) | (u8(7) << 24);
    const qint64 headerLength = u8(8) | (u8(9) << 8);
    if ((u8(10) | (u8(11) << 8)) != kRecordLength)
        finding("the header's record length changed");
    const qint64 recordSlots = (bytes.size() - headerLength) / kRecordLength;
    for (qint64 i = 0; i < recordSlots; ++i) {
        const QByteArray r = bytes.mid(headerLength + i * kRecordLength, kRecordLength);
        Row row;
        if (r[0] != ' ' && r[0] != '*')
            finding("a record's flag is neither blank nor '*'");
        row.deleted = r[0] == '*';
        row.kod = QString::fromLatin1(r.mid(kKodAt, kKodWidth)).trimmed();
        QString name = QString::fromLatin1(r.mid(kNameAt, kNameWidth));
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        row.name = name;
        const QByteArray kol = r.mid(kKolAt, kKolWidth).trimmed();
        if (!kol.isEmpty()) {
            bool ok = false;
            row.kol = kol.toInt(&ok);
            if (!ok)
                finding("a number field holds no number");
        }
        image.rows.append(row);
    }
    const qint64 end = headerLength + recordSlots * kRecordLength;
    image.endMarker = end < bytes.size() && bytes[end] == '\x1A';
    if (bytes.size() - end > 1)
        finding("bytes beyond the end marker");
    return image;
}

QByteArray encodeRow(const Row& row)
{
    QByteArray r(kRecordLength, ' ');
    r[0] = row.deleted ? '*' : ' ';
    r.replace(kKodAt, kKodWidth, row.kod.toLatin1().leftJustified(kKodWidth, ' ', true));
    r.replace(kNameAt, kNameWidth, row.name.toLatin1().leftJustified(kNameWidth, ' ', true));
    if (row.kol)
        r.replace(kKolAt, kKolWidth, QByteArray::number(*row.kol).rightJustified(kKolWidth, ' '));
    return r;
}

// Another program rewrites the file in place with these records (a pack, a sort).
void rewriteFile(const QList<Row>& rows)
{
    QFile file(tablePath());
    if (!file.open(QIODevice::ReadWrite))
        finding("the table file cannot be rewritten");
    const QByteArray bytes = file.readAll();
    QByteArray header = bytes.left(uchar(bytes[8]) | (uchar(bytes[9]) << 8));
    const qint64 n = rows.size();
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((n >> (8 * i)) & 0xFF);
    QByteArray out = header;
    for (const Row& row : rows)
        out += encodeRow(row);
    out += '\x1A';
    file.seek(0);
    file.write(out);
    file.resize(out.size());
}

struct Fuzz
{
    explicit Fuzz(Input input) : in(input) {}
    Input in;
    store::Environment environment{folder(), store::TextFormat::russian(2026)};
    store::TQuery query{environment};
    store::TTable table{environment};
    QList<Row> model; // the file's records in file order
    int nextKey = 1;
    bool queryKeyed = false, tableKeyed = false;
    bool queryWhole = false; // the query has no condition
    std::optional<store::TableWriteLock> lock;

    QString freshKey() { return QStringLiteral("K%1").arg(nextKey++, 4, 10, QLatin1Char('0')); }

    void check()
    {
        const FileImage image = decodeFile();
        if (image.rows != model)
            finding("the file's records differ from what was written and deleted");
        if (!image.endMarker)
            finding("the file lost its end marker");
        // Under a held lock the header's count waits for the commit.
        if (!lock && image.headerCount != model.size())
            finding("the header's count is not the file's records");
    }

    // The model's live records that a set showing shown would write: the one with its key, or
    // with all its fields when the set has no key fields.
    int target(const Row& shown, bool keyed) const
    {
        int found = -1;
        for (int i = 0; i < model.size(); ++i) {
            const Row& m = model[i];
            if (m.deleted)
                continue;
            if (keyed ? m.kod == shown.kod : m == shown) {
                if (found >= 0)
                    finding("the model holds one key twice");
                found = i;
            }
        }
        return found;
    }

    static Row shownBy(const store::DataSet& set)
    {
        Row row;
        row.kod = set.FieldByName(QStringLiteral("KOD")).textValue().trimmed();
        row.name = stored(set.FieldByName(QStringLiteral("NAME")).textValue());
        const store::Value kol = set.FieldByName(QStringLiteral("KOL"));
        if (!kol.isNull())
            row.kol = int(kol.numberValue());
        return row;
    }

    static Row rowAt(const store::DataSet& set, int recNo)
    {
        Row row;
        row.kod = set.valueAt(recNo, QStringLiteral("KOD")).textValue().trimmed();
        row.name = stored(set.valueAt(recNo, QStringLiteral("NAME")).textValue());
        const store::Value kol = set.valueAt(recNo, QStringLiteral("KOL"));
        if (!kol.isNull())
            row.kol = int(kol.numberValue());
        return row;
    }

    static QList<Row> rowsOf(const store::DataSet& set)
    {
        QList<Row> rows;
        for (int recNo = 1; recNo <= set.RecordCount(); ++recNo)
            rows.append(rowAt(set, recNo));
        return rows;
    }

    QList<Row> liveRows(std::optional<int> atLeast) const
    {
        QList<Row> rows;
        for (const Row& m : model) {
            if (!m.deleted && (!atLeast || (m.kol && *m.kol >= *atLeast)))
                rows.append(m);
        }
        return rows;
    }

    bool holdsWholeTable(const store::DataSet& set) const { return &set == &table || queryWhole; }

    // After a write through a set its rows are the ones before with the write's change, or,
    // in a set of the whole table whose write found the record numbers changed by another
    // program, the file's live records read again.
    void checkRowsAfterWrite(const store::DataSet& set, const QList<Row>& changed)
    {
        const QList<Row> now = rowsOf(set);
        if (now != changed && !(holdsWholeTable(set) && now == liveRows(std::nullopt)))
            finding("a write changed other rows of its set than its own");
    }

    // A set just opened or read again whole holds the live records that pass, in file order.
    void checkWholeRows(const store::DataSet& set, std::optional<int> atLeast)
    {
        const QList<Row> expected = liveRows(atLeast);
        if (set.RecordCount() != expected.size())
            finding("an opened set holds another number of rows than the file's live records");
        for (int i = 0; i < expected.size(); ++i) {
            if (rowAt(set, i + 1) != expected[i])
                finding("an opened set's row differs from the file's record");
        }
    }

    void openQuery()
    {
        query.Close();
        query.SetRequestLive(true);
        queryWhole = in.below(2) == 0;
        const int atLeast = in.below(1000) - 100;
        query.SQL.Clear();
        query.SQL.Add(queryWhole ? QStringLiteral("SELECT * FROM OSGP")
                                 : QStringLiteral("SELECT * FROM OSGP WHERE KOL >= :M"));
        query.SetParamNumber(QStringLiteral("M"), atLeast);
        query.Open();
        queryKeyed = in.below(3) != 0;
        if (queryKeyed)
            query.SetKeyFields({QStringLiteral("KOD")});
        checkWholeRows(query, queryWhole ? std::nullopt : std::optional<int>(atLeast));
    }

    void openTable()
    {
        table.Close();
        table.SetTableName(tablePath());
        table.SetActive(true);
        tableKeyed = in.below(3) != 0;
        if (tableKeyed)
            table.SetKeyFields({QStringLiteral("KOD")});
        checkWholeRows(table, std::nullopt);
    }

    store::DataSet& pickSet(bool& keyed)
    {
        if (in.below(2) == 0) {
            keyed = queryKeyed;
            return query;
        }
        keyed = tableKeyed;
        return table;
    }

    void moveTo(store::DataSet& set)
    {
        if (set.Active() && set.RecordCount() > 0)
            set.SetRecNo(1 + in.below(set.RecordCount()));
    }

    void postThrough(store::DataSet& set, bool keyed)
    {
        if (!set.Active() || set.RecordCount() == 0)
            return;
        QList<Row> rows = rowsOf(set);
        const int row = set.RecNo() - 1;
        const Row shown = shownBy(set);
        Row written = shown;
        set.Edit();
        const int what = in.below(7);
        if (what & 1) {
            written.name = stored(nameFrom(in));
            set.SetFieldText(QStringLiteral("NAME"), written.name);
        }
        if (what & 2) {
            written.kol = kolFrom(in);
            set.SetFieldValue(QStringLiteral("KOL"), kolValue(written.kol));
        }
        if (what & 4 || what == 0) {
            written.kod = freshKey();
            set.SetFieldText(QStringLiteral("KOD"), written.kod);
        }
        const int at = target(shown, keyed);
        try {
            set.Post();
        } catch (const store::RecordChangedError&) {
            set.Cancel();
            if (at >= 0)
                finding("a post was refused while the file still holds the record shown");
            if (rowsOf(set) != rows)
                finding("a refused post changed the set's rows");
            return;
        }
        if (at < 0)
            finding("a post wrote although the file no longer holds the record shown");
        model[at] = written;
        if (shownBy(set) != written)
            finding("the posted row does not show what was posted");
        rows[row] = written;
        checkRowsAfterWrite(set, rows);
    }

    void deleteThrough(store::DataSet& set, bool keyed)
    {
        if (!set.Active() || set.RecordCount() == 0)
            return;
        QList<Row> rows = rowsOf(set);
        const int row = set.RecNo() - 1;
        const Row shown = shownBy(set);
        const int at = target(shown, keyed);
        try {
            set.Delete();
        } catch (const store::RecordChangedError&) {
            if (at >= 0)
                finding("a delete was refused while the file still holds the record shown");
            if (rowsOf(set) != rows)
                finding("a refused delete changed the set's rows");
            return;
        }
        if (at < 0)
            finding("a delete marked a record although the file no longer holds the one shown");
        model[at].deleted = true;
        rows.removeAt(row);
        checkRowsAfterWrite(set, rows);
    }

    void insertThrough(store::DataSet& set)
    {
        if (!set.Active())
            return;
        QList<Row> rows = rowsOf(set);
        Row row;
        row.kod = freshKey();
        row.name = stored(nameFrom(in));
        row.kol = kolFrom(in);
        set.Insert();
        set.SetFieldText(QStringLiteral("KOD"), row.kod);
        set.SetFieldText(QStringLiteral("NAME"), row.name);
        set.SetFieldValue(QStringLiteral("KOL"), kolValue(row.kol));
        set.Post();
        model.append(row);
        if (shownBy(set) != row)
            finding("the inserted row does not show what was inserted");
        rows.append(row);
        checkRowsAfterWrite(set, rows);
    }

    void catchUp(store::DataSet& set, bool whole)
    {
        if (!set.Active() || !whole)
            return;
        const store::DataSet::CaughtUp caught = set.CatchUp();
        if (caught.readAgain)
            checkWholeRows(set, std::nullopt);
    }

    void reread(store::DataSet& set, bool keyed, bool whole)
    {
        if (!set.Active() || set.RecordCount() == 0)
            return;
        const Row before = shownBy(set);
        const bool still = set.RereadCurrent();
        if (still && keyed) {
            const int at = target(before, true);
            if (at < 0)
                finding("a reread kept a record the file no longer holds");
            if (shownBy(set) != model[at])
                finding("a reread row does not show the file's record");
        }
        // The record is still in the file under another number: a set of the whole table is
        // read again, and every row is then the file's.
        if (!still && keyed && whole && target(before, true) >= 0)
            checkWholeRows(set, std::nullopt);
    }

    void locate()
    {
        if (!table.Active() || table.RecordCount() == 0)
            return;
        const bool partial = in.below(2) == 0;
        const QString text =
            partial ? stored(nameFrom(in)).left(1 + in.below(4)) : stored(nameFrom(in));
        const int before = table.RecNo();
        const bool found = table.Locate(QStringLiteral("NAME"), text, partial);
        const auto holds = [&](int recNo) {
            const QString name = rowAt(table, recNo).name;
            // An empty text begins every name, a blank one too.
            return partial ? text.isEmpty() || name.startsWith(text) : name == text;
        };
        const int at = found ? table.RecNo() : table.RecordCount() + 1;
        for (int recNo = 1; recNo < at; ++recNo) {
            if (holds(recNo))
                finding("Locate passed over a row that holds the text");
        }
        if (found && !holds(at))
            finding("Locate stopped on a row that does not hold the text");
        if (!found && table.RecNo() != before)
            finding("a Locate that found nothing moved the current row");
    }

    // The second handle: a DbfTable of its own, opened for each change as another copy would.
    void otherEdits()
    {
        if (model.isEmpty())
            return;
        const int i = in.below(int(model.size()));
        Row row = model[i];
        row.name = stored(nameFrom(in));
        if (in.below(2) == 0)
            row.kol = kolFrom(in);
        store::DbfTable other(tablePath());
        other.writeRecord(i + 1, encodeRow(row));
        model[i] = row;
    }

    void otherDeletes()
    {
        if (model.isEmpty())
            return;
        const int i = in.below(int(model.size()));
        store::DbfTable other(tablePath());
        other.deleteRecord(i + 1);
        model[i].deleted = true;
    }

    void otherAppends()
    {
        Row row;
        row.kod = freshKey();
        row.name = stored(nameFrom(in));
        row.kol = kolFrom(in);
        store::DbfTable other(tablePath());
        other.appendRecord(encodeRow(row));
        model.append(row);
    }

    void otherPacks()
    {
        if (lock)
            return; // another program waits for the lock as well
        model.removeIf([](const Row& r) { return r.deleted; });
        rewriteFile(model);
    }

    void otherReorders()
    {
        if (lock)
            return;
        std::reverse(model.begin(), model.end());
        if (!model.isEmpty())
            std::rotate(model.begin(), model.begin() + in.below(int(model.size())), model.end());
        rewriteFile(model);
    }

    void lockOrRelease()
    {
        if (lock) {
            lock->release();
            lock.reset();
        } else if (query.Active() || table.Active()) {
            lock = query.Active() ? query.LockTable() : table.LockTable();
        }
    }

    void build()
    {
        QFile::remove(tablePath());
        store::DbfTable::create(tablePath(), {{QStringLiteral("KOD"), 'C', kKodWidth, 0},
                                              {QStringLiteral("NAME"), 'C', kNameWidth, 0},
                                              {QStringLiteral("KOL"), 'N', kKolWidth, 0}});
        const int n = in.below(24);
        QList<Row> rows;
        for (int i = 0; i < n; ++i) {
            Row row;
            row.kod = freshKey();
            row.name = stored(nameFrom(in));
            row.kol = kolFrom(in);
            row.deleted = in.below(6) == 0;
            rows.append(row);
        }
        rewriteFile(rows);
        model = rows;
        check();
    }

    void run()
    {
        build();
        openQuery();
        openTable();
        for (int steps = 0; steps < 64 && !in.done(); ++steps) {
            bool keyed = false;
            const int op = in.below(14);
            switch (op) {
            case 0:
                openQuery();
                break;
            case 1:
                openTable();
                break;
            case 2: {
                store::DataSet& set = pickSet(keyed);
                moveTo(set);
                break;
            }
            case 3: {
                store::DataSet& set = pickSet(keyed);
                moveTo(set);
                postThrough(set, keyed);
                break;
            }
            case 4: {
                store::DataSet& set = pickSet(keyed);
                deleteThrough(set, keyed);
                break;
            }
            case 5:
                insertThrough(in.below(2) == 0 ? static_cast<store::DataSet&>(table) : query);
                break;
            case 6: {
                const bool onQuery = in.below(2) == 0;
                catchUp(onQuery ? static_cast<store::DataSet&>(query) : table,
                        onQuery ? queryWhole : true);
                break;
            }
            case 7: {
                const bool onQuery = in.below(2) == 0;
                reread(onQuery ? static_cast<store::DataSet&>(query) : table,
                       onQuery ? queryKeyed : tableKeyed, onQuery ? queryWhole : true);
                break;
            }
            case 8:
                locate();
                break;
            case 9:
                otherEdits();
                break;
            case 10:
                otherDeletes();
                break;
            case 11:
                otherAppends();
                break;
            case 12:
                if (in.below(2) == 0)
                    otherPacks();
                else
                    otherReorders();
                break;
            case 13:
                lockOrRelease();
                break;
            }
            check();
        }
        if (lock) {
            lock->release();
            lock.reset();
            check();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz fuzz(Input(data, size));
    try {
        fuzz.run();
    } catch (const store::RecordChangedError&) {
        finding("a write was refused where the file still holds the record shown");
    } catch (const store::Error&) {
        // The engine's own refusal (a closed set, a row number out of range) ends the run; the
        // file must still be as the model says.
        fuzz.lock.reset();
        fuzz.check();
    }
    return 0;
}
