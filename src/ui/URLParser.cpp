/*
 * Parses the whole fragment once, in the constructor; lookups afterwards only read the hash.
 */
#include "ui/URLParser.h"

#include <QUrl>

namespace tunebox {

URLParser::URLParser(const QString &urlString)
{
    const QStringList pieces = urlString.split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        // "a=b=c" splits into three parts and keeps "b"; "a" alone gives one part and is skipped;
        // "a=" stores an empty value.
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() < 2) {
            continue;
        }
        const QString key = QUrl::fromPercentEncoding(parts.at(0).toUtf8());
        const QString value = QUrl::fromPercentEncoding(parts.at(1).toUtf8());
        m_variables.insert(key, value);
    }
}

QString URLParser::valueForVariable(const QString &key) const
{
    return m_variables.value(key);
}

} // namespace tunebox
