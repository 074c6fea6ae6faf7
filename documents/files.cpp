#include "documents/files.h"

#include "platform/progress.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <xlsxwriter.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace documents {

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw DocumentError(QStringLiteral("Не удалось сохранить файл «%1»: %2")
                            .arg(QDir::toNativeSeparators(path), reason));
}

// Appends the text in UTF-8 (a lone surrogate as U+FFFD, as QString::toUtf8 has it).
void appendUtf8(QByteArray& out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = 0xFFFD;
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
        }
        out += char(0x80 | (c & 0x3F));
    }
}

// A field as the spreadsheet reads it back: quoted when it holds ';', '"' or a line break, or
// begins or ends with a blank.
void appendCsvField(QByteArray& out, QStringView text)
{
    bool quote = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    for (qsizetype i = 0; i < text.size() && !quote; ++i) {
        const char16_t c = text[i].unicode();
        quote = c == u';' || c == u'"' || c == u'\n' || c == u'\r';
    }
    if (!quote) {
        appendUtf8(out, text);
        return;
    }
    out += '"';
    for (qsizetype from = 0;;) {
        const qsizetype mark = text.indexOf(QLatin1Char('"'), from);
        appendUtf8(out, text.sliced(from, (mark < 0 ? text.size() : mark + 1) - from));
        if (mark < 0)
            break;
        out += '"'; // a quotation mark doubled
        from = mark + 1;
    }
    out += '"';
}

// A number the way writeDecimal writes it with all its decimals and the decimal comma.
void appendDecimal(QByteArray& out, const Decimal& number)
{
    char digits[24];
    qint64 units = number.units < 0 ? -number.units : number.units;
    int n = 0;
    do {
        digits[n++] = char('0' + units % 10);
        units /= 10;
    } while (units > 0 || n <= number.decimals);
    if (number.units < 0)
        out += '-';
    while (n > 0) {
        if (n == number.decimals)
            out += ',';
        out += digits[--n];
    }
}

// Whether the text is a date written dd.mm.yyyy, as the file writes dates: such a text goes
// to the file as it is (a date reads back as itself, and a text that is no date stays a text).
bool writtenAsFileDate(QStringView text)
{
    if (text.size() != 10 || text[2] != QLatin1Char('.') || text[5] != QLatin1Char('.'))
        return false;
    for (const int i : {0, 1, 3, 4, 6, 7, 8, 9}) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A cell as the spreadsheet with Russian settings reads it back.
void appendCsvCell(QByteArray& out, const Document& document, const Column& column,
                   const QString& text)
{
    if (column.kind == Kind::Number) {
        if (const std::optional<Decimal> number =
                readDecimal(text, document.format.decimalSeparator)) {
            appendDecimal(out, *number);
            return;
        }
    } else if (column.kind == Kind::Date) {
        if (document.format.shortDateFormat == QLatin1String("dd.MM.yyyy") &&
            writtenAsFileDate(text)) {
            out += text.toLatin1();
            return;
        }
        if (const std::optional<QDate> date = readDate(text, document.format)) {
            appendCsvField(out, date->toString(QStringLiteral("dd.MM.yyyy")));
            return;
        }
    }
    appendCsvField(out, text);
}

// A sheet name Excel takes: at most 31 characters, none of []:*?/\.
QString sheetName(const Document& document)
{
    QString name = document.fileStem.isEmpty() ? QStringLiteral("Лист1") : document.fileStem;
    for (const QChar bad : QStringLiteral("[]:*?/\\"))
        name.replace(bad, QLatin1Char(' '));
    return name.left(31);
}

QByteArray numberFormat(int decimals)
{
    return decimals > 0 ? QByteArray("0.") + QByteArray(decimals, '0') : QByteArray("0");
}

// Width in Excel's character units: the longest text of the column, within bounds.
double fittedWidth(qsizetype characters)
{
    return double(std::clamp<qsizetype>(characters + 2, 6, 60));
}

// A temporary file that is removed unless it was moved to its place.
struct TemporaryName
{
    explicit TemporaryName(QString name) : path(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName()
    {
        if (!moved)
            QFile::remove(path);
    }
    QString path;
    bool moved = false;
};

// libxlsxwriter prints numbers with the C library's printf, which follows the process's numeric
// locale: under a Russian one 12.5 would be written "12,5" and the sheet would not open. The
// workbook is written with the C locale's numbers and the locale given back afterwards.
class CNumericLocale
{
public:
    CNumericLocale()
    {
        if (const char* current = std::setlocale(LC_NUMERIC, nullptr))
            m_saved = current;
        std::setlocale(LC_NUMERIC, "C");
    }
    ~CNumericLocale()
    {
        if (!m_saved.empty())
            std::setlocale(LC_NUMERIC, m_saved.c_str());
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    std::string m_saved;
};

class Workbook
{
public:
    Workbook(const QString& path, lxw_workbook_options& options)
        // libxlsxwriter takes file names in UTF-8 on every system, not in the local 8-bit code
        // page. On Windows it opens them, its temporary files and the TEMP folder by their
        // wide names (the Windows build patches its MinGW form to do so), so that a folder
        // with letters of any alphabet takes the file.
        : m_book(workbook_new_opt(path.toUtf8().constData(), &options))
    {}
    ~Workbook()
    {
        if (m_book)
            workbook_close(m_book); // only after a failure: the file is thrown away
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    lxw_workbook* get() const { return m_book; }
    lxw_error close() { return workbook_close(std::exchange(m_book, nullptr)); }

private:
    lxw_workbook* m_book;
};

// The rows above the table: the title, the header lines and a blank row.
int titleRows(const Document& document)
{
    return 1 + int(document.headerLines.size()) + 1;
}

// The longest text of each column, its heading among them, in characters.
std::vector<qsizetype> textWidths(const Document& document)
{
    const int columns = int(document.columns.size());
    std::vector<qsizetype> widths(size_t(columns), 0);
    for (int c = 0; c < columns; ++c)
        widths[size_t(c)] = document.columns[size_t(c)].heading.size();
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        for (int c = 0; c < columns; ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], document.cell(r, c).size());
    }
    return widths;
}

// A free name in the target's folder for the file to be written under before it is moved over
// the target. The name is reserved by a QTemporaryFile that is let go at once: on Windows its
// handle stays open until it is destroyed, and an open file cannot be moved there.
QString reserveTemporaryName(const QString& path)
{
    QTemporaryFile reserved(QFileInfo(path).absolutePath() + QStringLiteral("/.sklad-XXXXXX.xlsx"));
    if (!reserved.open())
        fail(path, reserved.errorString());
    reserved.setAutoRemove(false);
    return reserved.fileName();
}

void moveIntoPlace(TemporaryName& temporary, const QString& path)
{
#ifdef Q_OS_UNIX
    // The reserved name was made readable by its owner alone; the workbook gets the mode every
    // other file the program saves gets, as QSaveFile gives the CSV and the PDF: a file saved
    // over keeps the mode its owner gave it, a new one gets what the user's umask leaves of
    // rw-rw-rw-.
    struct stat target;
    mode_t mode = 0;
    if (::stat(QFile::encodeName(path).constData(), &target) == 0) {
        mode = target.st_mode & 0777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(QFile::encodeName(temporary.path).constData(), mode);
#endif
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(temporary.path.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), code);
    if (code)
        fail(path, QString::fromStdString(code.message()));
    temporary.moved = true;
}

// The cell formats of a sheet; the number formats per column, none for a column of another kind.
struct SheetFormats
{
    lxw_format* title = nullptr;
    lxw_format* bold = nullptr;
    lxw_format* date = nullptr;
    std::vector<lxw_format*> numbers;
    std::vector<lxw_format*> totals;
};

SheetFormats addFormats(lxw_workbook* book, const Document& document, const Totals& totals)
{
    const int columns = int(document.columns.size());
    SheetFormats formats;
    formats.title = workbook_add_format(book);
    format_set_bold(formats.title);
    format_set_font_size(formats.title, 13);
    formats.bold = workbook_add_format(book);
    format_set_bold(formats.bold);
    format_set_text_wrap(formats.bold);
    formats.date = workbook_add_format(book);
    format_set_num_format(formats.date, "dd.mm.yyyy");
    formats.numbers.assign(size_t(columns), nullptr);
    formats.totals.assign(size_t(columns), nullptr);
    for (int c = 0; c < columns; ++c) {
        if (document.columns[size_t(c)].kind != Kind::Number)
            continue;
        // Money with its kopecks and grouped thousands, as the printed lists show it; the
        // spreadsheet writes the groups the way its own settings have them.
        const QByteArray code = document.columns[size_t(c)].money
                                    ? QByteArray("#,##0.00")
                                    : numberFormat(totals.decimals[size_t(c)]);
        formats.numbers[size_t(c)] = workbook_add_format(book);
        format_set_num_format(formats.numbers[size_t(c)], code.constData());
        formats.totals[size_t(c)] = workbook_add_format(book);
        format_set_num_format(formats.totals[size_t(c)], code.constData());
        format_set_bold(formats.totals[size_t(c)]);
    }
    return formats;
}

void setColumnWidths(lxw_worksheet* sheet, const Document& document,
                     const std::vector<qsizetype>& widths)
{
    for (int c = 0; c < int(document.columns.size()); ++c) {
        const Kind kind = document.columns[size_t(c)].kind;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                             kind == Kind::Date ? 12.0 : fittedWidth(widths[size_t(c)]), nullptr);
    }
}

// Writes a document into its sheet from the top down, a row after the other.
class SheetWriter
{
public:
    SheetWriter(lxw_worksheet* sheet, const Document& document, const SheetFormats& formats)
        : m_sheet(sheet), m_document(document), m_formats(formats),
          m_columns(int(document.columns.size()))
    {}

    // The title and the header lines, then a blank row.
    void writeTitle()
    {
        writeText(m_row++, 0, m_document.title, m_formats.title);
        for (const QString& line : m_document.headerLines)
            writeText(m_row++, 0, line, nullptr);
        ++m_row;
    }

    // The headings, frozen, and under them the rows with an autofilter over both. False when
    // progress asked to stop.
    bool writeTable(platform::Progress* progress)
    {
        const lxw_row_t headingRow = m_row;
        for (int c = 0; c < m_columns; ++c)
            writeText(m_row, c, m_document.columns[size_t(c)].heading, m_formats.bold);
        ++m_row;
        worksheet_freeze_panes(m_sheet, m_row, 0);
        m_firstDataRow = m_row;
        for (qsizetype r = 0; r < m_document.rowCount; ++r, ++m_row) {
            for (int c = 0; c < m_columns; ++c)
                writeCell(c, m_document.cell(r, c));
            if (progress && r % 4096 == 0 && !progress->advance(r))
                return false;
        }
        if (m_document.rowCount > 0)
            worksheet_autofilter(m_sheet, headingRow, 0, m_row - 1, lxw_col_t(m_columns - 1));
        return true;
    }

    // The totals row: formulas, with their values for readers that do not calculate, and
    // "Итого" in the first column without a sum.
    void writeTotals(const Totals& totals)
    {
        for (int c = 0; c < m_columns; ++c) {
            const std::optional<Decimal>& sum = totals.sums[size_t(c)];
            if (!sum)
                continue;
            char from[32];
            char to[32];
            lxw_rowcol_to_cell(from, m_firstDataRow, lxw_col_t(c));
            lxw_rowcol_to_cell(to, std::max(m_firstDataRow, m_row - 1), lxw_col_t(c));
            const QByteArray formula = QByteArray("=SUM(") + from + ':' + to + ')';
            worksheet_write_formula_num(m_sheet, m_row, lxw_col_t(c), formula.constData(),
                                        m_formats.totals[size_t(c)], sum->value());
        }
        for (int c = 0; c < m_columns; ++c) {
            if (!totals.sums[size_t(c)]) {
                writeText(m_row, c, QStringLiteral("Итого"), m_formats.bold);
                break;
            }
        }
        m_row += 2;
    }

    // The count of rows, the document's further totals and its closing lines.
    void writeClosingLines()
    {
        writeText(m_row++, 0, QStringLiteral("Строк: %1").arg(m_document.rowCount), nullptr);
        for (const TotalLine& line : m_document.extraTotals)
            writeText(m_row++, 0, line.label + QStringLiteral(": ") + line.value, nullptr);
        for (const QString& line : m_document.closingLines)
            writeText(m_row++, 0, line, nullptr);
    }

private:
    void writeText(lxw_row_t row, int column, const QString& text, lxw_format* format)
    {
        if (!text.isEmpty())
            worksheet_write_string(m_sheet, row, lxw_col_t(column), text.toUtf8().constData(),
                                   format);
    }

    // Numbers as numbers and dates as dates where the text reads as one, else the text.
    void writeCell(int column, const QString& text)
    {
        const Kind kind = m_document.columns[size_t(column)].kind;
        if (kind == Kind::Number) {
            if (const auto number = readDecimal(text, m_document.format.decimalSeparator)) {
                worksheet_write_number(m_sheet, m_row, lxw_col_t(column), number->value(),
                                       m_formats.numbers[size_t(column)]);
                return;
            }
        } else if (kind == Kind::Date) {
            if (const auto date = readDate(text, m_document.format)) {
                lxw_datetime when{date->year(), date->month(), date->day(), 0, 0, 0.0};
                worksheet_write_datetime(m_sheet, m_row, lxw_col_t(column), &when, m_formats.date);
                return;
            }
        }
        writeText(m_row, column, text, nullptr);
    }

    lxw_worksheet* m_sheet;
    const Document& m_document;
    const SheetFormats& m_formats;
    const int m_columns;
    lxw_row_t m_row = 0;
    lxw_row_t m_firstDataRow = 0;
};

} // namespace

bool writeCsv(const Document& document, const QString& path, platform::Progress* progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    // The file is written as it is made, through a buffer of about this many bytes.
    constexpr qsizetype buffered = 1 << 16;
    QByteArray bytes;
    bytes.reserve(buffered + 4096);
    const auto flush = [&] {
        if (file.write(bytes) < 0)
            fail(path, file.errorString());
        bytes.clear();
    };
    bytes += "\xEF\xBB\xBF"; // the byte-order mark
    for (size_t c = 0; c < document.columns.size(); ++c) {
        if (c > 0)
            bytes += ';';
        appendCsvField(bytes, document.columns[c].heading);
    }
    bytes += "\r\n";
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        for (size_t c = 0; c < document.columns.size(); ++c) {
            if (c > 0)
                bytes += ';';
            appendCsvCell(bytes, document, document.columns[c], document.cell(r, int(c)));
        }
        bytes += "\r\n";
        if (bytes.size() > buffered)
            flush();
        // Its steps are the two halves of the list's progress: a row is made and written at once.
        if (progress && r % 4096 == 0 && !progress->advance(2 * r))
            return false; // not committed: the file is not there, an earlier one stays
    }
    flush();
    if (progress && !progress->advance(2 * document.rowCount))
        return false;
    if (!file.commit())
        fail(path, file.errorString());
    return true;
}

bool writeXlsx(const Document& document, const QString& path, platform::Progress* progress)
{
    const CNumericLocale numbers;
    const qint64 lastRow = qint64(titleRows(document)) + 1 + document.rowCount + 1 +
                           qint64(document.extraTotals.size()) + document.closingLines.size();
    if (lastRow > LXW_ROW_MAX)
        fail(path, QStringLiteral("в листе Excel помещается не более %1 строк").arg(LXW_ROW_MAX));
    const Totals totals = computeTotals(document);
    const std::vector<qsizetype> widths = textWidths(document);

    TemporaryName temporary{reserveTemporaryName(path)};
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows are streamed to disk, not held
    options.use_zip64 = LXW_TRUE;
    Workbook book(temporary.path, options);
    if (!book.get())
        fail(path, QStringLiteral("не удалось создать книгу"));
    lxw_worksheet* sheet =
        workbook_add_worksheet(book.get(), sheetName(document).toUtf8().constData());
    const SheetFormats formats = addFormats(book.get(), document, totals);
    lxw_doc_properties properties{};
    const QByteArray title = document.title.toUtf8();
    properties.title = const_cast<char*>(title.constData());
    workbook_set_properties(book.get(), &properties);
    setColumnWidths(sheet, document, widths);

    SheetWriter writer(sheet, document, formats);
    writer.writeTitle();
    if (!writer.writeTable(progress))
        return false; // the workbook and its temporary file are thrown away
    writer.writeTotals(totals);
    writer.writeClosingLines();

    // The second half of the work: the workbook packed into its file, in one call that takes
    // no steps. A stop asked meanwhile is taken when it returns, and the file is thrown away.
    if (progress) {
        progress->setText(QStringLiteral("Сохранение в Excel: запись файла"));
        if (!progress->advance(document.rowCount))
            return false;
    }
    const lxw_error error = book.close();
    if (error != LXW_NO_ERROR)
        fail(path, QString::fromUtf8(lxw_strerror(error)));
    if (progress && !progress->advance(2 * document.rowCount))
        return false;
    moveIntoPlace(temporary, path);
    return true;
}

} // namespace documents
