#pragma once

#include <QString>

namespace tunebox {

class CryptoUtils
{
public:
    // 32 lowercase hexadecimal digits of the MD5 of the UTF-8 bytes up to the first zero byte.
    static QString md5(const QString &text);
    // Turns the entities the network sends back into characters, in a fixed order:
    // &amp; &lt; &gt; &quot; (removed) &#039; and <br> (a line feed).
    static QString textToHtml(const QString &text);
};

// Percent-escapes a query key or value: every byte of its UTF-8 form except the unreserved
// characters A-Z a-z 0-9 - . _ ~ becomes %XX with uppercase digits.
QString urlEncodeQueryComponent(const QString &text);

} // namespace tunebox
