#include "documents/files.h"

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

namespace documents {

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw DocumentError(QStringLiteral("Не удалось сохранить файл «%1»: %2")
                            .arg(QDir::toNativeSeparators(path), reason));
}

QString csvField(const QString& text)
{
    const bool quote = text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A cell as the spreadsheet with Russian settings reads it back.
QString csvCell(const Document& document, const Column& column, const QString& text)
{
    if (column.kind == Kind::Number) {
        if (const std::optional<Decimal> number =
                readDecimal(text, document.format.decimalSeparator))
            return writeDecimal(*number, number->decimals, QLatin1Char(','));
    } else if (column.kind == Kind::Date) {
        if (const std::optional<QDate> date = readDate(text, document.format))
            return date->toString(QStringLiteral("dd.MM.yyyy"));
    }
    return text;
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
        // libxlsxwriter takes file names in UTF-8 on every system (on Windows it converts
        // them to the wide form itself), not in the local 8-bit code page.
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

} // namespace

void writeCsv(const Document& document, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    QString text;
    text.reserve(4096);
    const auto flush = [&] {
        if (file.write(text.toUtf8()) < 0)
            fail(path, file.errorString());
        text.clear();
    };
    text.append(QChar(0xFEFF));
    const QString separator = QStringLiteral(";");
    QStringList fields;
    for (const Column& column : document.columns)
        fields.append(csvField(column.heading));
    text.append(fields.join(separator) + QStringLiteral("\r\n"));
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        fields.clear();
        for (int c = 0; c < int(document.columns.size()); ++c)
            fields.append(
                csvField(csvCell(document, document.columns[size_t(c)], document.cell(r, c))));
        text.append(fields.join(separator) + QStringLiteral("\r\n"));
        if (text.size() > 1 << 16)
            flush();
    }
    flush();
    if (!file.commit())
        fail(path, file.errorString());
}

void writeXlsx(const Document& document, const QString& path)
{
    const CNumericLocale numbers;
    const int columns = int(document.columns.size());
    const int titleRows = 1 + int(document.headerLines.size()) + 1; // and a blank row
    const qint64 lastRow = qint64(titleRows) + 1 + document.rowCount + 1 +
                           qint64(document.extraTotals.size()) + document.closingLines.size();
    if (lastRow > LXW_ROW_MAX)
        fail(path, QStringLiteral("в листе Excel помещается не более %1 строк").arg(LXW_ROW_MAX));

    const Totals totals = computeTotals(document);
    std::vector<qsizetype> widths(size_t(columns), 0);
    for (int c = 0; c < columns; ++c)
        widths[size_t(c)] = document.columns[size_t(c)].heading.size();
    for (qsizetype r = 0; r < document.rowCount; ++r) {
        for (int c = 0; c < columns; ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], document.cell(r, c).size());
    }

    // Written under a temporary name in the target's folder, then moved over the target. The
    // name is reserved by a QTemporaryFile that is let go at once: on Windows its handle stays
    // open until it is destroyed, and an open file cannot be moved there.
    const QFileInfo target(path);
    QString temporaryPath;
    {
        QTemporaryFile reserved(target.absolutePath() + QStringLiteral("/.sklad-XXXXXX.xlsx"));
        if (!reserved.open())
            fail(path, reserved.errorString());
        reserved.setAutoRemove(false);
        temporaryPath = reserved.fileName();
    }
    TemporaryName temporary{temporaryPath};

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows are streamed to disk, not held
    options.use_zip64 = LXW_TRUE;
    Workbook book(temporaryPath, options);
    if (!book.get())
        fail(path, QStringLiteral("не удалось создать книгу"));
    lxw_worksheet* sheet =
        workbook_add_worksheet(book.get(), sheetName(document).toUtf8().constData());
    lxw_format* titleFormat = workbook_add_format(book.get());
    format_set_bold(titleFormat);
    format_set_font_size(titleFormat, 13);
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    format_set_text_wrap(bold);
    lxw_format* dateFormat = workbook_add_format(book.get());
    format_set_num_format(dateFormat, "dd.mm.yyyy");
    std::vector<lxw_format*> numberFormats(size_t(columns), nullptr);
    std::vector<lxw_format*> totalFormats(size_t(columns), nullptr);
    for (int c = 0; c < columns; ++c) {
        if (document.columns[size_t(c)].kind != Kind::Number)
            continue;
        const QByteArray code = numberFormat(totals.decimals[size_t(c)]);
        numberFormats[size_t(c)] = workbook_add_format(book.get());
        format_set_num_format(numberFormats[size_t(c)], code.constData());
        totalFormats[size_t(c)] = workbook_add_format(book.get());
        format_set_num_format(totalFormats[size_t(c)], code.constData());
        format_set_bold(totalFormats[size_t(c)]);
    }

    lxw_doc_properties properties{};
    const QByteArray title = document.title.toUtf8();
    properties.title = const_cast<char*>(title.constData());
    workbook_set_properties(book.get(), &properties);

    for (int c = 0; c < columns; ++c) {
        const Kind kind = document.columns[size_t(c)].kind;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                             kind == Kind::Date ? 12.0 : fittedWidth(widths[size_t(c)]), nullptr);
    }

    lxw_row_t row = 0;
    const auto writeText = [&](lxw_row_t r, int c, const QString& text, lxw_format* format) {
        if (!text.isEmpty())
            worksheet_write_string(sheet, r, lxw_col_t(c), text.toUtf8().constData(), format);
    };
    writeText(row++, 0, document.title, titleFormat);
    for (const QString& line : document.headerLines)
        writeText(row++, 0, line, nullptr);
    ++row;
    const lxw_row_t headingRow = row;
    for (int c = 0; c < columns; ++c)
        writeText(row, c, document.columns[size_t(c)].heading, bold);
    ++row;
    worksheet_freeze_panes(sheet, row, 0);
    const lxw_row_t firstDataRow = row;
    for (qsizetype r = 0; r < document.rowCount; ++r, ++row) {
        for (int c = 0; c < columns; ++c) {
            const QString text = document.cell(r, c);
            const Column& column = document.columns[size_t(c)];
            if (column.kind == Kind::Number) {
                if (const auto number = readDecimal(text, document.format.decimalSeparator)) {
                    worksheet_write_number(sheet, row, lxw_col_t(c), number->value(),
                                           numberFormats[size_t(c)]);
                    continue;
                }
            } else if (column.kind == Kind::Date) {
                if (const auto date = readDate(text, document.format)) {
                    lxw_datetime when{date->year(), date->month(), date->day(), 0, 0, 0.0};
                    worksheet_write_datetime(sheet, row, lxw_col_t(c), &when, dateFormat);
                    continue;
                }
            }
            writeText(row, c, text, nullptr);
        }
    }
    if (document.rowCount > 0)
        worksheet_autofilter(sheet, headingRow, 0, row - 1, lxw_col_t(columns - 1));

    // Totals: formulas, with their values for readers that do not calculate.
    bool labelled = false;
    for (int c = 0; c < columns; ++c) {
        const std::optional<Decimal>& sum = totals.sums[size_t(c)];
        if (!sum)
            continue;
        char from[32];
        char to[32];
        lxw_rowcol_to_cell(from, firstDataRow, lxw_col_t(c));
        lxw_rowcol_to_cell(to, std::max(firstDataRow, row - 1), lxw_col_t(c));
        const QByteArray formula = QByteArray("=SUM(") + from + ':' + to + ')';
        worksheet_write_formula_num(sheet, row, lxw_col_t(c), formula.constData(),
                                    totalFormats[size_t(c)], sum->value());
    }
    for (int c = 0; c < columns && !labelled; ++c) {
        if (!totals.sums[size_t(c)]) {
            writeText(row, c, QStringLiteral("Итого"), bold);
            labelled = true;
        }
    }
    row += 2;
    writeText(row++, 0, QStringLiteral("Строк: %1").arg(document.rowCount), nullptr);
    for (const TotalLine& line : document.extraTotals)
        writeText(row++, 0, line.label + QStringLiteral(": ") + line.value, nullptr);
    for (const QString& line : document.closingLines)
        writeText(row++, 0, line, nullptr);

    const lxw_error error = book.close();
    if (error != LXW_NO_ERROR)
        fail(path, QString::fromUtf8(lxw_strerror(error)));
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(temporaryPath.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), code);
    if (code)
        fail(path, QString::fromStdString(code.message()));
    temporary.moved = true;
}

} // namespace documents
