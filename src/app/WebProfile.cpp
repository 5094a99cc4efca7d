#include "app/WebProfile.h"

#include "app/Modules.h"
#include "app/WebEngineModuleApi.h"
#include "platform/Paths.h"

#include <QGuiApplication>
#include <QtDebug>

namespace tunebox {

namespace {

const WebEngineModuleApi *loadModule()
{
    static const WebEngineModuleApi *api = [] {
        const auto *found =
            moduleApi<WebEngineModuleApi>("libtunebox-web.so", "tunebox_web_engine_module");
        if (!found) {
            qWarning("WebProfile: no web engine module; the sign-in page cannot be shown");
        }
        return found;
    }();
    return api;
}

} // namespace

// The sign-in pages keep their cookies on disk under home, so that a session cookie survives
// a restart and signing out (which deletes them) forces a new login. Nothing here runs at
// launch: a signed-in start never needs the web engine, and its helpers cost ~100 MB.
bool setUpWebProfile()
{
    static bool done = false;
    if (done) {
        return true;
    }
    const WebEngineModuleApi *module = loadModule();
    if (!module) {
        return false;
    }
    done = true;
    module->setUpProfile(Paths::home() + QStringLiteral("/WebEngine"),
                         Paths::home() + QStringLiteral("/WebEngine/Cache"));
    return true;
}

void deleteWebCookies()
{
    // The web engine lives on the main thread and needs a GUI application.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qWarning("WebProfile: no web engine in this process; no cookies to delete");
        return;
    }
    // The profile is set up first: the default one, unset, keeps its cookies elsewhere.
    if (setUpWebProfile()) {
        loadModule()->deleteAllCookies();
    }
}

} // namespace tunebox
