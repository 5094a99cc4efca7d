// Query strings, form bodies and HTML text as the demo server reads and writes them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace demo::detail {

struct QueryPair
{
    QByteArray key;        // percent-decoded bytes
    QByteArray value;      // percent-decoded bytes
    bool hasValue = false; // the piece had an "="
};

struct Query
{
    QList<QueryPair> pairs;
    QString problem; // empty when every piece decoded

    bool ok() const { return problem.isEmpty(); }
    // The value of the first pair with this key, decoded as UTF-8; null when absent.
    QString value(const QByteArray &key) const;
    int count(const QByteArray &key) const;
};

// Decodes %XX escapes; with plusIsSpace (form bodies) "+" becomes a space. Returns false on a
// "%" that is not followed by two hexadecimal digits, leaving that "%" as it is.
bool percentDecode(const QByteArray &in, QByteArray &out, bool plusIsSpace);

// Splits "k=v&k=v" at every "&" and each piece at its first "=", then decodes both halves.
// Empty pieces (as after a final "&") are skipped.
Query parseQuery(const QByteArray &raw, bool plusIsSpace = false);

// Escapes a value as a URL query component: only A-Z a-z 0-9 - . _ ~ stay as they are.
QByteArray encodeComponent(const QString &text);

// Escapes text for HTML content and for quoted attribute values.
QString htmlEscape(const QString &text);

// The text a listener reads: HTML entities of track names turned back into characters.
QString plainText(const QString &networkText);

// A single byte range of a body of the given size; nullopt when the header asks for none that
// this server serves (absent, malformed or several ranges: the whole body is sent).
struct ByteRange
{
    qint64 first = 0;
    qint64 length = 0;
    bool satisfiable = true;
};
std::optional<ByteRange> parseRange(const std::string &header, qint64 size);

} // namespace demo::detail
