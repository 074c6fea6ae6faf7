#pragma once

// The rows of an open set whose text field equals one of a few texts given beforehand, found in
// one pass over the records' bytes: what a save looks up (the products, the names it stores),
// without a map of every record of the table. Texts meet as the engine compares them: case-
// sensitive, trailing blanks not counted, in the table's code page; a text holding a character
// the code page lacks equals no record.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace store {

class DataSet;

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
    // row. The set lacks the field: DataSetError.
    void add(const DataSet& set, int fromRow = 1);
    // Forgets every row filed, for a set read again whole.
    void clear();
    // The rows (1..RecordCount()) whose field equals text, in row order; empty for a text that was
    // not asked for or that no row holds.
    const QList<int>& rowsOf(const QString& text) const;

private:
    struct Filing;
    QString m_field;
    QStringList m_texts;
    QHash<QString, QList<int>> m_rows; // by the text without its trailing blanks
};

} // namespace store
