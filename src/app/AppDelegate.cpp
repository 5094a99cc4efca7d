#include "app/AppDelegate.h"

#include "offline/OfflineStore.h"
#include "platform/Dispatch.h"
#include "platform/NowPlaying.h"
#include "platform/ObjectStore.h"
#include "platform/Paths.h"

#include <QtDebug>

namespace tunebox {

AppDelegate &AppDelegate::instance()
{
    static AppDelegate *delegate = [] {
        auto *d = new AppDelegate;
        ApplicationShell::install(d);
        // Media keys and desktop media widgets reach us as remote-control events.
        NowPlaying::setRemoteControlHandler(
            [d](int type, int subtype) { d->remoteControlReceivedWithEvent(type, subtype); });
        return d;
    }();
    return *delegate;
}

AppDelegate::AppDelegate() = default;

void AppDelegate::setMainViewControllerFactory(std::function<MainScreenCommands *()> factory)
{
    m_mainFactory = std::move(factory);
}

MainScreenCommands *AppDelegate::returnOrCreateMainViewController()
{
    if (!m_mainViewController && m_mainFactory) {
        m_mainViewController = m_mainFactory();
    }
    return m_mainViewController;
}

void AppDelegate::setSignOutHook(std::function<void()> hook)
{
    m_signOutHook = std::move(hook);
}

void AppDelegate::logout()
{
    postToMain([this] { logoutOnMain(); });
}

void AppDelegate::logoutOnMain()
{
    if (MainScreenCommands *main = returnOrCreateMainViewController()) {
        main->stop();
    }
    if (m_signOutHook) {
        m_signOutHook();
    } else {
        qInfo("AppDelegate: signed out; no sign-in screen is installed yet");
    }
    emit signedOut();
}

ObjectStore &AppDelegate::persistentStore()
{
    return OfflineStore::instance();
}

void AppDelegate::saveContext()
{
    persistentStore().saveContext();
}

void AppDelegate::applicationWillTerminate()
{
    saveContext();
}

QString AppDelegate::applicationDocumentsDirectory() const
{
    return Paths::documents();
}

void AppDelegate::remoteControlReceivedWithEvent(int type, int subtype)
{
    if (type != UIEventTypeRemoteControl) {
        return;
    }
    switch (subtype) {
    case RemoteControlTogglePlayPause:
        if (auto *main = returnOrCreateMainViewController()) {
            main->playerDidPlayOrPause();
        }
        break;
    case RemoteControlNextTrack:
        if (auto *main = returnOrCreateMainViewController()) {
            main->needAudioToPlay(true);
        }
        break;
    case RemoteControlPreviousTrack:
        if (auto *main = returnOrCreateMainViewController()) {
            main->needPrevToPlay(true);
        }
        break;
    default:
        break;
    }
}

} // namespace tunebox
