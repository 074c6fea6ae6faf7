#pragma once

#include "documents/document.h"
#include "store/errors.h"

#include <QString>

namespace platform {
class Progress;
}

namespace documents {

// A document file that could not be written; the message names the file and the reason.
class DocumentError : public store::Error
{
public:
    using Error::Error;
};

// The files a list is saved as. Each is written whole under a temporary name beside the
// target and then put in its place, so that a failed save leaves the earlier file as it was.
// Each tells progress the rows written (of the document's rows) and returns false when progress
// asked to stop: then nothing is put in place and no part of the file is left.
//
// CSV for spreadsheets with Russian settings: UTF-8 with a byte-order mark, fields between
// ';', the heading row first, numbers with the decimal comma, dates as dd.mm.yyyy, CRLF line
// ends; a field with ';', '"', a line break or blanks at its ends is quoted. Written as it is
// made, through a small buffer.
bool writeCsv(const Document& document, const QString& path,
              platform::Progress* progress = nullptr);

// XLSX: one sheet with the title and header lines above the table, the headings bold and
// frozen under them, numbers as numbers with their decimals, dates as dates, the columns as
// wide as their texts, and a totals row of sums under the summed columns.
bool writeXlsx(const Document& document, const QString& path,
               platform::Progress* progress = nullptr);

} // namespace documents
