#include "app/WebProfile.h"

#include "app/WebEngineModuleApi.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QtDebug>

namespace tunebox {

namespace {

constexpr const char *kModuleName = "libtunebox-web.so";

// Where the module can be: beside an installed program (<prefix>/bin/../lib/tunebox), and, for
// a program that runs inside the build tree (the application, a test, a benchmark), where the
// build puts it. Nowhere else: a library is code.
QStringList moduleCandidates()
{
    const QString programDir = QDir::cleanPath(QCoreApplication::applicationDirPath());
    QStringList candidates{
        QDir::cleanPath(programDir + QStringLiteral("/../lib/tunebox/") + kModuleName)};
#ifdef TUNEBOX_BUILD_DIR
    const QString buildDir = QDir::cleanPath(QStringLiteral(TUNEBOX_BUILD_DIR));
    if (programDir.startsWith(buildDir + u'/')) {
        candidates << buildDir + QStringLiteral("/lib/tunebox/") + kModuleName;
    }
#endif
    return candidates;
}

const WebEngineModuleApi *loadModule()
{
    static const WebEngineModuleApi *api = []() -> const WebEngineModuleApi * {
        for (const QString &path : moduleCandidates()) {
            if (!QFileInfo::exists(path)) {
                continue;
            }
            auto *library = new QLibrary(path); // kept loaded for the life of the process
            using Entry = const WebEngineModuleApi *(*)();
            const auto entry =
                reinterpret_cast<Entry>(library->resolve("tunebox_web_engine_module"));
            const WebEngineModuleApi *found = entry ? entry() : nullptr;
            if (found && found->version == WebEngineModuleApi::Version) {
                return found;
            }
            qWarning("WebProfile: %s is no web engine module of this version: %s", qPrintable(path),
                     qPrintable(library->errorString()));
        }
        qWarning("WebProfile: the web engine module %s is missing (looked in %s); the sign-in "
                 "page cannot be shown",
                 kModuleName, qPrintable(moduleCandidates().join(QStringLiteral(", "))));
        return nullptr;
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
    // The profile is set up first: the default one, unset, keeps its cookies elsewhere.
    if (setUpWebProfile()) {
        loadModule()->deleteAllCookies();
    }
}

} // namespace tunebox
