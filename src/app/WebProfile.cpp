#include "app/WebProfile.h"

#include "platform/Paths.h"

#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace tunebox {

// The sign-in pages keep their cookies on disk under home, so that a session cookie survives
// a restart and signing out (which deletes them) forces a new login. Nothing here runs at
// launch: a signed-in start never needs the web engine, and its helpers cost ~100 MB.
void setUpWebProfile()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    profile->setOffTheRecord(false);
    profile->setPersistentStoragePath(Paths::home() + QStringLiteral("/WebEngine"));
    profile->setCachePath(Paths::home() + QStringLiteral("/WebEngine/Cache"));
    profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::ForcePersistentCookies);
}

} // namespace tunebox
