#pragma once

#include "api/CryptoUtils.h"

#include <QString>

namespace tunebox {

// A text from the network as one line on screen: entities decoded, line breaks and runs of
// white space made single spaces.
inline QString displayLine(const QString &text)
{
    return CryptoUtils::textToHtml(text).simplified();
}

} // namespace tunebox
