#include "platform/LogScrub.h"

#include <QRegularExpression>

namespace tunebox {

QString scrubSecrets(const QString &text)
{
    // A key at the start of a query or fragment piece, or JSON-ish "key": "value".
    static const QRegularExpression pair(
        QStringLiteral(R"re((^|[?&#\s;,{("'])(access_token|sig|secret)(=|%3D)[^&#\s"'<>]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression json(
        QStringLiteral(R"re("(access_token|sig|secret)"\s*:\s*"[^"]*")re"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(pair, QStringLiteral("\\1\\2\\3<hidden>"));
    out.replace(json, QStringLiteral("\"\\1\":\"<hidden>\""));
    return out;
}

} // namespace tunebox
