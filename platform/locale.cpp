#include "platform/locale.h"

#include <QLocale>

namespace platform {

namespace {

// The first character of the short date format that is no part of a date field.
QChar separatorOf(const QString& format)
{
    for (QChar c : format) {
        if (c != QLatin1Char('d') && c != QLatin1Char('M') && c != QLatin1Char('y') &&
            c != QLatin1Char('\'') && !c.isSpace())
            return c;
    }
    return QLatin1Char('.');
}

// A two-digit year is read within the hundred years that end fifty years after today.
int windowStart(QDate today)
{
    return today.year() - 50;
}

} // namespace

LocaleServices::LocaleServices(std::function<QDate()> today, store::TextFormat format,
                               QString localeName)
    : m_today(std::move(today)), m_format(std::move(format)), m_localeName(std::move(localeName))
{}

LocaleServices LocaleServices::system()
{
    const QLocale locale = QLocale::system();
    store::TextFormat format;
    // QLocale writes its date formats in the notation of QDate::toString already.
    format.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    format.dateSeparator = separatorOf(format.shortDateFormat);
    const QString decimal = locale.decimalPoint();
    format.decimalSeparator = decimal.isEmpty() ? QLatin1Char('.') : decimal.at(0);
    format.twoDigitYearWindowStart = windowStart(QDate::currentDate());
    return LocaleServices([] { return QDate::currentDate(); }, format, locale.name());
}

LocaleServices LocaleServices::russian(QDate today)
{
    store::TextFormat format;
    format.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    format.dateSeparator = QLatin1Char('.');
    format.decimalSeparator = QLatin1Char(',');
    format.twoDigitYearWindowStart = windowStart(today);
    return LocaleServices([today] { return today; }, format, QStringLiteral("ru_RU"));
}

QString LocaleServices::todayText() const
{
    return today().toString(m_format.shortDateFormat);
}

QString LocaleServices::toUpper(const QString& text) const
{
    return QLocale(m_localeName).toUpper(text);
}

} // namespace platform
