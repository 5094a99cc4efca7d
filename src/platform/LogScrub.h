#pragma once

#include <QString>

namespace tunebox {

// Cuts session credentials out of text that may hold URLs or query strings before it is
// logged: the values of access_token, sig and secret become "<hidden>".
QString scrubSecrets(const QString &text);

} // namespace tunebox
