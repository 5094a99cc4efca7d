#pragma once

namespace tunebox {

// Some features are offered only where the current locale's country is Russia ("RU"): the
// download button, the downloads and albums sections and the settings button.
class RegionGate
{
public:
    static bool isOpen(); // the country of QLocale::system() is RU
};

} // namespace tunebox
