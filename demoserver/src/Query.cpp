/*
 * Decodes and encodes query strings and escapes HTML. parseQuery() splits a raw query on '&' and
 * percent-decodes each key and value with percentDecode(), keeping every pair in order, duplicates
 * too; value() and count() search those pairs. The rest are standalone helpers for encoding a
 * component, escaping and unescaping HTML, and reading a single byte range.
 */
#include "Query.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace demo::detail {

// The first pair with the key wins; an absent key gives a null string.
QString Query::value(const QByteArray &key) const
{
    for (const QueryPair &p : pairs) {
        if (p.key == key)
            return QString::fromUtf8(p.value);
    }
    return {};
}

int Query::count(const QByteArray &key) const
{
    int n = 0;
    for (const QueryPair &p : pairs)
        n += p.key == key ? 1 : 0;
    return n;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' needs two hex digits after it: "%41" gives 'A', while "%4" at the end or "%zz" keeps the
// '%' as is, goes on, and makes the result false. Decoded bytes are not checked as UTF-8.
bool percentDecode(const QByteArray &in, QByteArray &out, bool plusIsSpace)
{
    bool ok = true;
    out.clear();
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '%') {
            const bool room = i + 2 < in.size();
            const int hi = room ? hexValue(in.at(i + 1)) : -1;
            const int lo = room ? hexValue(in.at(i + 2)) : -1;
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
            ok = false;
            out.append(c);
        } else if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return ok;
}

Query parseQuery(const QByteArray &raw, bool plusIsSpace)
{
    Query q;
    for (const QByteArray &piece : raw.split('&')) {
        // Empty pieces, as in "a=1&&b=2", are skipped.
        if (piece.isEmpty())
            continue;
        QueryPair pair;
        const qsizetype eq = piece.indexOf('=');
        // A piece without '=' still counts, marked with hasValue false.
        pair.hasValue = eq >= 0;
        const QByteArray rawKey = eq >= 0 ? piece.left(eq) : piece;
        const QByteArray rawValue = eq >= 0 ? piece.mid(eq + 1) : QByteArray();
        if (!percentDecode(rawKey, pair.key, plusIsSpace) ||
            !percentDecode(rawValue, pair.value, plusIsSpace)) {
            // Only the first bad piece is described, cut to 64 bytes; the pair is kept anyway with
            // whatever decoding gave.
            if (q.problem.isEmpty())
                q.problem = QStringLiteral("malformed percent escape in \"%1\"")
                                .arg(QString::fromLatin1(piece.left(64)));
        }
        q.pairs.append(pair);
    }
    return q;
}

QByteArray encodeComponent(const QString &text)
{
    // QUrl leaves exactly the unreserved characters of RFC 3986 unescaped.
    return QUrl::toPercentEncoding(text);
}

QString htmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString plainText(const QString &networkText)
{
    QString s = networkText;
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#039;"), QLatin1String("'"));
    s.replace(QLatin1String("<br>"), QLatin1String("\n"));
    return s;
}

std::optional<ByteRange> parseRange(const std::string &header, qint64 size)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$)"));
    const auto m = re.match(QString::fromStdString(header));
    // Only a single range of the bytes unit is read; an empty header, a list of ranges or a bare
    // '-' give nullopt.
    if (header.empty() || !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return std::nullopt;
    bool okFirst = true, okLast = true;
    // A number too large for qint64 fails conversion and ends in nullopt.
    const qint64 first = m.captured(1).toLongLong(&okFirst);
    const qint64 last = m.captured(2).toLongLong(&okLast);
    ByteRange r;
    if (m.captured(1).isEmpty()) { // the last N bytes
        if (!okLast)
            return std::nullopt;
        // With size 1000, -300 gives first 700 and length 300, and -5000 is cut to the whole body
        // from first 0.
        r.length = std::min(last, size);
        r.first = size - r.length;
        r.satisfiable = r.length > 0;
        return r;
    }
    if (!okFirst || (!m.captured(2).isEmpty() && (!okLast || last < first)))
        return std::nullopt;
    // A start at or beyond the end, such as 0- on an empty body, is unsatisfiable.
    if (first >= size) {
        r.satisfiable = false;
        return r;
    }
    // An open or too large end is clamped: bytes=900-2000 on 1000 bytes gives first 900 and length
    // 100.
    const qint64 end = m.captured(2).isEmpty() ? size - 1 : std::min(last, size - 1);
    r.first = first;
    r.length = end - first + 1;
    return r;
}

} // namespace demo::detail
