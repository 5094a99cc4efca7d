#include "app/AppDelegate.h"

#include "offline/KeptLists.h"
#include "offline/LibraryCheck.h"
#include "offline/OfflineStore.h"
#include "platform/Dispatch.h"
#include "platform/ObjectStore.h"
#include "platform/Paths.h"
#include "playback/NowPlaying.h"
#include "session/UserLogic.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "ui/WebAuthViewController.h"

#include <QGuiApplication>
#include <QPointer>
#include <QtDebug>

namespace tunebox {

AppDelegate &AppDelegate::instance()
{
    static AppDelegate *delegate = [] {
        auto *d = new AppDelegate;
        ApplicationShell::install(d);
        // Media keys and desktop media widgets reach us as remote-control events.
        NowPlaying::setRemoteControlHandler([d](NowPlaying::RemoteControlEvent event) {
            d->remoteControlReceivedWithEvent(event);
        });
        NowPlaying::setRemoteCommandHandler(
            [d](const RemoteCommand &command) { d->remoteCommandReceived(command); });
        return d;
    }();
    return *delegate;
}

AppDelegate::AppDelegate() = default;

void AppDelegate::setMainViewControllerFactory(std::function<ViewController *()> factory)
{
    m_mainFactory = std::move(factory);
}

ViewController *AppDelegate::returnOrCreateMainViewController()
{
    if (!m_mainViewController && m_mainFactory) {
        m_mainViewController = m_mainFactory();
        m_mainViewController->setParent(this); // kept for the life of the process
    }
    return m_mainViewController;
}

ViewController *AppDelegate::returnOrCreateAuthViewController()
{
    if (!m_authViewController) {
        m_authViewController = new WebAuthViewController(this);
    }
    return m_authViewController;
}

MainScreenCommands *AppDelegate::mainScreen()
{
    return dynamic_cast<MainScreenCommands *>(returnOrCreateMainViewController());
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_navigationController) {
        return;
    }
    // Leftovers of a run that ended in the middle go before the download queue starts; the
    // check itself starts after the first frame (see launchShell()).
    LibraryCheck::reserveAtLaunch();
    // Media keys and desktop widgets reach the player from the start, signed in or not.
    NowPlaying::defaultCenter();
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) {
                        applicationWillEnterForeground();
                    } else {
                        applicationDidEnterBackground();
                    }
                });
    }
    ViewController *first = UserLogic::instance().isAuth() ? returnOrCreateMainViewController()
                                                           : returnOrCreateAuthViewController();
    m_navigationController = new NavigationController(first, this);
}

void AppDelegate::logout()
{
    postToMain([this] { logoutOnMain(); });
}

void AppDelegate::showMainScreen()
{
    if (m_navigationController) {
        m_navigationController->setRootViewController(returnOrCreateMainViewController());
    }
}

void AppDelegate::logoutOnMain()
{
    if (MainScreenCommands *main = mainScreen()) {
        main->stop();
    }
    if (m_navigationController) {
        m_navigationController->setRootViewController(returnOrCreateAuthViewController());
    } else {
        qInfo("AppDelegate: signed out before the launch made a navigation stack");
    }
    emit signedOut();
}

void AppDelegate::applicationDidEnterBackground()
{
    // isMultitaskingSupported() is NO: a desktop process runs on in the background, so there
    // is no task to begin.
}

void AppDelegate::applicationWillEnterForeground()
{
    endBackgroundTask();
}

void AppDelegate::endBackgroundTask()
{
    QPointer<AppDelegate> self(this);
    postToMain([self] {
        if (self) {
            self->m_backgroundTask = UIBackgroundTaskInvalid;
        }
    });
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
    // The pages of the network lists handed to the store so far are written before the end.
    if (auto *kept = dynamic_cast<KeptLists *>(KeptTracks::installed())) {
        kept->waitForWorker();
    }
}

QString AppDelegate::applicationDocumentsDirectory() const
{
    return Paths::documents();
}

void AppDelegate::remoteCommandReceived(const RemoteCommand &command)
{
    if (auto *main = mainScreen()) {
        main->remoteCommand(command);
    }
}

void AppDelegate::remoteControlReceivedWithEvent(NowPlaying::RemoteControlEvent event)
{
    using enum NowPlaying::RemoteControlEvent;
    switch (event) {
    case TogglePlayPause:
        if (auto *main = mainScreen()) {
            main->playerDidPlayOrPause();
        }
        break;
    case NextTrack:
        if (auto *main = mainScreen()) {
            main->needAudioToPlay(true);
        }
        break;
    case PreviousTrack:
        if (auto *main = mainScreen()) {
            main->needPrevToPlay(true);
        }
        break;
    default:
        break;
    }
}

} // namespace tunebox
