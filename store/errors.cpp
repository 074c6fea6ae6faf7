/*
 * Keeps each error's text twice, the UTF-8 copy backing what()'s returned pointer.
 */
#include "store/errors.h"

#include <QDir>

namespace store {

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

Error::Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

} // namespace store
