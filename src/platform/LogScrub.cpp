#include "platform/LogScrub.h"

#include <QRegularExpression>

namespace tunebox {

QString scrubSecrets(const QString &text)
{
    // A key at the start of a query or fragment piece, or JSON-ish "key": "value". The piece
    // may start after an escaped separator too: an address inside another address (a
    // redirect_uri, a page's error link) has its "&", "#" and "?" percent-encoded.
    static const QRegularExpression pair(
        QStringLiteral(R"re((^|[?&#\s;,{("']|%(?:26|23|3F|20|09|0A|0D|3B|2C|7B|28|22|27)))re"
                       R"re((access_token|sig|secret)(=|%3D)[^&#\s"'<>]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression json(
        QStringLiteral(R"re("(access_token|sig|secret)"\s*:\s*"[^"]*")re"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // The expressions match nothing in text that is not valid UTF-16: a lone surrogate (a
    // page's script can write one into a message) would let the whole text through as it is.
    if (!QStringView(out).isValidUtf16()) {
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out.at(i).isHighSurrogate() && i + 1 < out.size() &&
                out.at(i + 1).isLowSurrogate()) {
                ++i;
            } else if (out.at(i).isSurrogate()) {
                out[i] = QChar::ReplacementCharacter;
            }
        }
    }
    out.replace(pair, QStringLiteral("\\1\\2\\3<hidden>"));
    out.replace(json, QStringLiteral("\"\\1\":\"<hidden>\""));
    return out;
}

} // namespace tunebox
