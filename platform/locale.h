#pragma once

#include "store/value.h"

#include <QDate>
#include <QString>
#include <functional>

namespace platform {

// What the program takes from the system's regional settings: today's date, the short date
// format and its separator, the decimal separator and locale upper-casing (Cyrillic included).
// Production reads the system locale and clock; tests use russian() with a fixed date.
class LocaleServices
{
public:
    static LocaleServices system();
    static LocaleServices russian(QDate today);

    QDate today() const { return m_today(); }
    QString todayText() const; // today in the short date format
    QString shortDateFormat() const { return m_format.shortDateFormat; }
    QChar dateSeparator() const { return m_format.dateSeparator; }
    QChar decimalSeparator() const { return m_format.decimalSeparator; }
    QString toUpper(const QString& text) const;
    store::TextFormat textFormat() const { return m_format; }

private:
    LocaleServices(std::function<QDate()> today, store::TextFormat format, QString localeName);
    std::function<QDate()> m_today;
    store::TextFormat m_format;
    QString m_localeName;
};

// The program's short date format made from the system's (QDate::toString notation both). The
// program writes every date in it and reads every date text back by it, and the date fields'
// masks hold two digits of day, two of month and the year last with one separator character
// between them, so the format is always "dd<s>MM<s>yyyy" or "MM<s>dd<s>yyyy":
// - the month comes first when the system writes the month, then the day, then the year
//   ("M/d/yy" gives "MM/dd/yyyy"), else the day does ("d MMM yyyy"; a year-first "yyyy-MM-dd"
//   is read backwards);
// - the separator <s> is the system's when its format has the three fields with the same one
//   punctuation character between them ("dd.MM.yy", "M/d/yy", "yyyy-MM-dd"), else "." (spaces,
//   written-out months with spaces, two-character or differing separators);
// - whatever the system writes before or after the three fields ("'г'.") is left out.
QString programDateFormat(const QString& systemShortDateFormat);

} // namespace platform
