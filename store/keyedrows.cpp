/*
 * Matches records to a short list of texts by bytes: the texts are encoded once per code page into
 * a hash, and a record's trimmed field is looked up there. The constructor gives each distinct
 * text an index that m_texts, m_textIndex and m_rows share. Both filing calls go through prepare,
 * then hand records to file, which appends the row number under the text's index, where rowsOf
 * finds it.
 */
#include "store/keyedrows.h"

#include "store/dataset.h"
#include "store/errors.h"
#include "store/text.h"

#include <QFileInfo>
#include <algorithm>

namespace store {

RowsByText::RowsByText(const QString& field, const QStringList& texts) : m_field(field)
{
    for (const QString& text : texts) {
        const QString key = withoutTrailingBlanks(text).toString();
        if (m_textIndex.contains(key))
            continue; // a text asked for twice is filed once
        // Inserted before the append, so the size is the new text's index: "A ", "A", "B" give A =
        // 0 and B = 1.
        m_textIndex.insert(key, m_texts.size());
        m_texts.append(key);
    }
    m_rows.resize(m_texts.size());
}

RowsByText::~RowsByText() = default;
RowsByText::RowsByText(RowsByText&&) noexcept = default;
RowsByText& RowsByText::operator=(RowsByText&&) noexcept = default;

const FieldInfo& RowsByText::prepare(const DbfTable& table, int field)
{
    const FieldInfo& info = table.fields()[field];
    // The saves look up names in character fields only; a number or date field would need the
    // engine's conversions, which a byte comparison cannot stand in for.
    if (info.type != 'C')
        throw DataSetError(QStringLiteral("Поле «%1» таблицы «%2» не текстовое: записи по "
                                          "тексту в нём не ищутся")
                               .arg(m_field, QFileInfo(table.path()).fileName()));
    // Empty before the first filing, so the texts are encoded then; a later change of code page
    // keeps the indexes and the rows filed.
    if (m_encodedFor != table.codePage()) {
        m_textOfBytes.clear();
        for (qsizetype i = 0; i < m_texts.size(); ++i) {
            if (const std::optional<QByteArray> bytes = encodeExactly(m_texts[i], table.codePage()))
                m_textOfBytes.insert(*bytes, i);
        }
        m_encodedFor = table.codePage();
    }
    return info;
}

void RowsByText::file(QByteArrayView record, const FieldInfo& info, int row)
{
    // The field's bytes without the blanks and zero bytes that pad it, as Locate and a
    // statement's condition match them; looked up without copying them.
    const QByteArrayView bytes = withoutPadding(record.sliced(info.offset + 1, info.width));
    const auto it = m_textOfBytes.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
    if (it != m_textOfBytes.constEnd())
        m_rows[it.value()].append(row);
}

void RowsByText::add(const DataSet& set, int fromRow)
{
    const FieldInfo& info = prepare(set.resultTable(), set.resultField(m_field));
    if (set.rowsReadings() != m_readingFiled) {
        // Row numbers of an older reading may no longer fit, so fromRow is overridden.
        if (m_readingFiled != 0) {
            clear();
            fromRow = 1;
        }
        // Noted before the early return below, or followReadings would come back here each time
        // when no text can be encoded.
        m_readingFiled = set.rowsReadings();
    }
    if (m_textOfBytes.isEmpty())
        return;
    const int count = set.RecordCount();
    // Nothing checks for rows already filed: after rows 1 to 10, the next call must start at 11.
    for (int row = std::max(fromRow, 1); row <= count; ++row)
        file(set.recordAt(row), info, row);
}

void RowsByText::addRecordsOf(const DbfTable& table)
{
    const int field = table.fieldIndex(m_field);
    // prepare indexes the fields unchecked, so a missing field must stop here.
    if (field < 0)
        throw DataSetError(QStringLiteral("Поле «%1» не найдено в таблице «%2»")
                               .arg(m_field, QFileInfo(table.path()).fileName()));
    table.requireReadable(field);
    const FieldInfo& info = prepare(table, field);
    if (m_textOfBytes.isEmpty())
        return;
    const int length = table.recordLength();
    table.scan([&](qint64 first, const char* records, qint64 count) {
        for (qint64 i = 0; i < count; ++i) {
            const QByteArrayView record(records + i * length, length);
            // Deleted records are skipped but still counted: with first = 101, i = 2 is record
            // 103.
            if (record[0] != '*')
                file(record, info, int(first + i));
        }
    });
}

void RowsByText::followReadings(const DataSet& set)
{
    if (set.rowsReadings() != m_readingFiled)
        add(set);
}

void RowsByText::clear()
{
    // The inner lists are emptied, not removed, since file and rowsOf index m_rows unchecked.
    for (QList<int>& rows : m_rows)
        rows.clear();
}

const QList<int>& RowsByText::rowsOf(const QString& text) const
{
    // Static because a reference is returned.
    static const QList<int> none;
    const auto it = m_textIndex.constFind(withoutTrailingBlanks(text).toString());
    return it == m_textIndex.constEnd() ? none : m_rows[it.value()];
}

} // namespace store
