#pragma once

// The rows of an open set whose text field equals one of a few texts given beforehand, found in
// one pass over the records' bytes: what a save looks up (the products, the names it stores),
// without a map of every record of the table. Texts meet as the engine compares them: case-
// sensitive, trailing blanks not counted, in the table's code page; a text holding a character
// the code page lacks equals no record.

#include "store/codepage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace store {

class DataSet;
class DbfTable;
struct FieldInfo;

class RowsByText
{
public:
    // The texts to look for in the text field named field.
    RowsByText(const QString& field, const QStringList& texts);
    ~RowsByText();
    RowsByText(RowsByText&&) noexcept;
    RowsByText& operator=(RowsByText&&) noexcept;

    // Files the rows from..RecordCount() of the open set whose field equals one of the texts, so
    // that rows added at the end since (a catch-up) are filed by a second call from the first new
    // row. When the set has read its rows again since the last call (DataSet::rowsReadings), every
    // row is filed anew instead. The set lacks the field, or it is no character field:
    // DataSetError.
    void add(const DataSet& set, int fromRow = 1);
    // Files every row anew when the set has read its rows again since they were filed, so that
    // rowsOf answers the rows as they are now.
    void followReadings(const DataSet& set);
    // The same for a table file without an open set, in one pass over it through a small buffer
    // (DbfTable::scan, so that a table opened for its header alone will do): its live records
    // are filed by record number, which rowsOf then answers, in file order. Not to be mixed with
    // add in one filing. The table lacks the field, or it is no character field: DataSetError.
    void addRecordsOf(const DbfTable& table);
    // Forgets every row filed, for a set read again whole.
    void clear();
    // The rows (1..RecordCount()) whose field equals text, in row order; empty for a text that was
    // not asked for or that no row holds.
    const QList<int>& rowsOf(const QString& text) const;

private:
    // Checks the field and encodes the texts in the table's code page.
    const FieldInfo& prepare(const DbfTable& table, int field);
    void file(QByteArrayView record, const FieldInfo& info, int row);

    QString m_field;
    QStringList m_texts; // as asked, without their trailing blanks
    // The texts' bytes in the code page of the set last filed; a text with a character the code
    // page lacks has none. Encoded again when a set of another code page is filed.
    std::optional<CodePage> m_encodedFor;
    QHash<QByteArray, qsizetype> m_textOfBytes; // bytes -> index in m_texts
    QHash<QString, qsizetype> m_textIndex;      // text without trailing blanks -> index
    QList<QList<int>> m_rows;                   // by index in m_texts
    int m_readingFiled = 0; // the set's rowsReadings() when its rows were filed; 0: none filed
};

} // namespace store
