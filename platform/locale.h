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

} // namespace platform
