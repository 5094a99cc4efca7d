// The part of the application that links the web engine, built as a module of its own
// (libtunebox-web.so) that the application loads when the sign-in page first needs it. Linking
// the web engine into the program cost every launch some 15 ms of symbol binding and a few MB
// of relocated data, signed in or not.
#include "app/WebEngineModuleApi.h"

#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace {

void setUpProfile(const QString &storagePath, const QString &cachePath)
{
    QQuickWebEngineProfile *profile = QQuickWebEngineProfile::defaultProfile();
    profile->setOffTheRecord(false);
    profile->setPersistentStoragePath(storagePath);
    profile->setCachePath(cachePath);
    profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::ForcePersistentCookies);
}

void deleteAllCookies()
{
    QQuickWebEngineProfile::defaultProfile()->cookieStore()->deleteAllCookies();
}

const tunebox::WebEngineModuleApi kApi{tunebox::WebEngineModuleApi::Version, &setUpProfile,
                                       &deleteAllCookies};

} // namespace

extern "C" Q_DECL_EXPORT const tunebox::WebEngineModuleApi *tunebox_web_engine_module()
{
    return &kApi;
}
