/*
 * Small text helpers for network requests: an MD5 hex digest, a pass that turns entities back into
 * characters, and percent-escaping of query components, each a pure function of its argument.
 */
#include "api/CryptoUtils.h"

#include <QCryptographicHash>

namespace tunebox {

QString CryptoUtils::md5(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Only the bytes before the first zero byte are hashed, so "ab\0cd" and "ab" give the same
    // digest.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString CryptoUtils::textToHtml(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QString());
    s.replace(QLatin1String("&#039;"), QLatin1String("'"));
    s.replace(QLatin1String("<br>"), QLatin1String("\n"));
    return s;
}

QString urlEncodeQueryComponent(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

} // namespace tunebox
