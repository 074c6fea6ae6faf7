#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace store {

// A file or folder as a message names it: in the system's own form, with backslashes on Windows.
// Paths inside the program keep Qt's "/"; each message text that shows one passes it through here.
QString shownPath(const QString& path);

// Every failure of the table engine and of value conversions is one of these. The message is
// Russian and says what failed and where (table, field, record), ready for the standard error box.
class Error : public std::exception
{
public:
    explicit Error(QString message);
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A table file that is missing, does not add up, or cannot be read, locked or written.
class TableFileError : public Error
{
public:
    using Error::Error;
};

// A record that a write or delete was meant for is no longer in the table file as it was read:
// another program packed, sorted or restored the table since, or changed or removed the record.
// Nothing was written.
class RecordChangedError : public TableFileError
{
public:
    using TableFileError::TableFileError;
};

// A value that does not convert: Null to text, a text that is no number or date, a number too
// wide for its field.
class ConversionError : public Error
{
public:
    using Error::Error;
};

// A statement the dialect does not take; the message names the word and its position.
class StatementError : public Error
{
public:
    using Error::Error;
};

// A data component used in a state that does not allow the operation (reading a closed query,
// posting without Edit or Insert, an unknown field name, a new table name while open).
class DataSetError : public Error
{
public:
    using Error::Error;
};

} // namespace store
