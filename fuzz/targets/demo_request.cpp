// The demo server's request parsing: query strings and form bodies, and Range headers.
// The first byte chooses what the rest is read as.
#include "FuzzSupport.h"

#include "Query.h"

using namespace demo::detail;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const QByteArray raw = in.rest();

    switch (mode % 3) {
    case 0:
    case 1: {
        const bool form = mode % 3 == 1;
        const Query q = parseQuery(raw, form);
        for (const QueryPair &pair : q.pairs) {
            q.value(pair.key);
            q.count(pair.key);
        }
        // What the server writes into its pages and links reads back as it was.
        for (const QueryPair &pair : q.pairs) {
            const QString text = QString::fromUtf8(pair.value);
            QByteArray decoded;
            fuzz::check(percentDecode(encodeComponent(text), decoded, form) &&
                            QString::fromUtf8(decoded) == text,
                        "an encoded value does not decode to itself", text);
            plainText(htmlEscape(text));
        }
        break;
    }
    default: {
        // A body size from the first bytes, then the header.
        const qint64 sizes[] = {0, 1, 1000, 4096 * 1024, std::numeric_limits<qint64>::max()};
        const qint64 bodySize = sizes[mode / 3 % 5];
        const std::string header = raw.toStdString();
        if (const auto range = parseRange(header, bodySize)) {
            if (range->satisfiable) {
                fuzz::check(range->first >= 0 && range->length > 0 &&
                                range->first <= bodySize - range->length,
                            "a range outside the body",
                            QStringLiteral("%1: first %2 length %3 of %4")
                                .arg(QString::fromStdString(header))
                                .arg(range->first)
                                .arg(range->length)
                                .arg(bodySize));
            }
        }
        break;
    }
    }
    return 0;
}
