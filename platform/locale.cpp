#include "platform/locale.h"

#include <QLocale>

namespace platform {

namespace {

struct DateField
{
    QChar letter; // 'd', 'M' or 'y'
    int length = 0;
};

bool isDateLetter(QChar c)
{
    return c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y');
}

// A separator the masks can show and the date reading can split on: one punctuation
// character that is neither the masks' blank '_' nor the format's quote.
bool isSeparator(const QString& gap)
{
    return gap.size() == 1 && gap.at(0).isPunct() && gap.at(0) != QLatin1Char('_') &&
           gap.at(0) != QLatin1Char('\'');
}

// A two-digit year is read within the hundred years that end fifty years after today.
int windowStart(QDate today)
{
    return today.year() - 50;
}

} // namespace

QString programDateFormat(const QString& systemShortDateFormat)
{
    // The fields of the system's format in their order, and the texts between them.
    QList<DateField> fields;
    QStringList gaps;
    QString gap;
    bool quoted = false;
    for (const QChar c : systemShortDateFormat) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c == QLatin1Char('\'') || !isDateLetter(c)) {
            gap += c;
        } else if (!fields.isEmpty() && fields.last().letter == c && gap.isEmpty()) {
            ++fields.last().length;
        } else {
            if (!fields.isEmpty())
                gaps.append(gap);
            fields.append({c, 1});
            gap.clear();
        }
    }

    qsizetype day = -1;
    qsizetype month = -1;
    qsizetype year = -1;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // dddd is the name of the weekday, not the day of the month.
        if (fields[i].letter == QLatin1Char('d') && fields[i].length <= 2 && day < 0)
            day = i;
        if (fields[i].letter == QLatin1Char('M') && month < 0)
            month = i;
        if (fields[i].letter == QLatin1Char('y') && year < 0)
            year = i;
    }
    const bool monthFirst = day >= 0 && month >= 0 && month < day && year > day;

    QChar separator = QLatin1Char('.');
    if (fields.size() == 3 && gaps.size() == 2 && gaps[0] == gaps[1] && isSeparator(gaps[0]))
        separator = gaps[0].at(0);

    const QString first = monthFirst ? QStringLiteral("MM") : QStringLiteral("dd");
    const QString second = monthFirst ? QStringLiteral("dd") : QStringLiteral("MM");
    return first + separator + second + separator + QStringLiteral("yyyy");
}

LocaleServices::LocaleServices(std::function<QDate()> today, store::TextFormat format,
                               QString localeName)
    : m_today(std::move(today)), m_format(std::move(format)), m_localeName(std::move(localeName))
{}

LocaleServices LocaleServices::system()
{
    const QLocale locale = QLocale::system();
    store::TextFormat format;
    // QLocale writes its date formats in the notation of QDate::toString already.
    format.shortDateFormat = programDateFormat(locale.dateFormat(QLocale::ShortFormat));
    format.dateSeparator = format.shortDateFormat.at(2);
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
