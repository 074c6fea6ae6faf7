#pragma once

#include <QDate>
#include <QString>
#include <variant>

namespace store {

// How values turn into text and back: the system's decimal separator and short date format.
// Filled from the locale services; fixed to Russian in tests.
struct TextFormat
{
    QChar decimalSeparator = QLatin1Char(',');
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy"); // QDate::toString notation
    QChar dateSeparator = QLatin1Char('.');
    // A two-digit year yy is read as the year of the hundred-year window that starts here.
    int twoDigitYearWindowStart = 1976;

    static TextFormat russian(int currentYear);
};

// A field value: Null, a text, a number, a date or a logical.
class Value
{
public:
    enum class Kind
    {
        Null,
        Text,
        Number,
        Date,
        Logical
    };

    Value() = default;
    static Value text(QString text) { return Value(Storage(std::move(text))); }
    static Value number(double number) { return Value(Storage(number)); }
    static Value date(QDate date) { return Value(Storage(date)); }
    static Value logical(bool logical) { return Value(Storage(logical)); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Raw access; the caller checks kind() first. Conversions live in conversions.h.
    const QString& textValue() const { return std::get<QString>(m_value); }
    double numberValue() const { return std::get<double>(m_value); }
    QDate dateValue() const { return std::get<QDate>(m_value); }
    bool logicalValue() const { return std::get<bool>(m_value); }

    bool operator==(const Value&) const = default;

private:
    using Storage = std::variant<std::monostate, QString, double, QDate, bool>;
    explicit Value(Storage value) : m_value(std::move(value)) {}
    Storage m_value;
};

} // namespace store
