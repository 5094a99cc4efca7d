/*
 * Compares the system locale's territory with Russia on every call.
 */
#include "platform/RegionGate.h"

#include <QLocale>

namespace tunebox {

bool RegionGate::isOpen()
{
    return QLocale::system().territory() == QLocale::Russia;
}

} // namespace tunebox
