#pragma once

// The sums of one field of a result's records grouped by the values of other fields, read once
// and then asked for by the records of another set (or of the same one): "the sum of the group
// whose key fields equal these fields of row recNo of that set". Groups meet as the engine
// compares values (store::valuesEqual): texts without their trailing blanks, a text against a
// number as numbers, numbers by value (0 and -0 alike), dates by day; what the engine calls
// unequal never meets. The answers are exactly those of reading the records one by one.

#include "store/value.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <span>

namespace store {

class DataSet;
class ResultRows;

// How a record's value is added to its group's running sum: the sum so far and the value's
// number give the new sum. It may raise store::Error; the group then keeps the error.
using SumStep = std::function<double(double sum, double value)>;

class GroupedSums
{
public:
    // No records: every sum is 0.
    GroupedSums();
    // The records of rows, whose field summedField is added up by step. A value that does not
    // convert to a number, or a step that raises, is kept with its group and raised when that
    // group is asked for, which is when reading the records one by one would have met it.
    // Records whose table lacks a field named here (or groupBy's key fields): DataSetError,
    // unless there are none.
    GroupedSums(std::shared_ptr<const ResultRows> rows, const QString& summedField, SumStep step,
                const TextFormat& format);
    GroupedSums(GroupedSums&&) noexcept;
    GroupedSums& operator=(GroupedSums&&) noexcept;
    ~GroupedSums();

    // A grouping of the records by the values of keyFields, in that order; the number to ask
    // it by. Its groups are filed when first asked for, for the kinds of the fields that ask.
    int groupBy(std::span<const QString> keyFields);

    // Files a grouping now, in parts side by side, for askers whose key fields have these
    // field types ('C', 'N', ...), so that the first look-ups do not wait for it.
    void fileFor(int grouping, QByteArrayView askerTypes);

    // The sum of the records whose key fields of the grouping equal the fields askerFields of
    // row recNo (1..RecordCount()) of asker, one asker field for each key field; 0 when none
    // does. Rows asked for in order cost least: the next ones are looked up together ahead of
    // being asked for, which holds while the asker stays open as it is. An unknown asker field:
    // DataSetError, as DataSet::resultField.
    double sumOf(int grouping, const DataSet& asker, int recNo,
                 std::span<const QString> askerFields) const;

private:
    class Groups;
    std::unique_ptr<Groups> m_groups;
};

} // namespace store
