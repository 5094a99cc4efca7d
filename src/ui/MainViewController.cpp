/*
 * Runs the main screen: it builds the track list over the four section logics, the audio engine,
 * the player panel, the play order and the next-track preparer, and wires them together. Menu,
 * sidebar and album choices switch the list's logic. Taps, remote controls and the engine's
 * callbacks all lead to tryPlay(), which starts a track from its downloaded file or from an
 * address the network resolves later. m_requested and m_playSerial tie each asynchronous start to
 * the latest request, so older ones are dropped. A resume point is kept in the user's preferences
 * and shown again after launch; m_resumeAudio and m_resumeSeekAudio carry it from
 * restoreResumePoint() to its first seek.
 */
#include "ui/MainViewController.h"

#include "api/Connectivity.h"
#include "catalogue/AudioLogic.h"
#include "catalogue/DisplayText.h"
#include "catalogue/RecommendsAudio.h"
#include "offline/AlbumsLogic.h"
#include "offline/CachedAudioLogic.h"
#include "offline/SaveQueue.h"
#include "offline/TrackFiles.h"
#include "platform/Dispatch.h"
#include "platform/LaunchWork.h"
#include "platform/Preferences.h"
#include "platform/RegionGate.h"
#include "platform/TrackNotice.h"
#include "playback/AudioPlayer.h"
#include "playback/AudioPlayerDelegate.h"
#include "playback/MediaPlayer.h"
#include "playback/NextTrackPreparer.h"
#include "playback/NowPlaying.h"
#include "playback/PlayOrder.h"
#include "playback/TrackAddress.h"
#include "session/UserLogic.h"
#include "ui/AlbumListModel.h"
#include "ui/AlbumViewController.h"
#include "ui/AudioPlayerViewDelegate.h"
#include "ui/FullListTableView.h"
#include "ui/NavigationController.h"
#include "ui/PlayerView.h"
#include "ui/SectionListModel.h"
#include "ui/SettingsController.h"
#include "ui/TrackListModel.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QtDebug>
#include <QTimer>

#include <cmath>
#include <variant>

namespace tunebox {

namespace {
// -1 means no override; 0 or 1 forces the region gate closed or open. It is read only in the
// constructor, so it must be set before the screen is made.
int g_regionGateForTesting = -1;
// Both how long the panel takes to slide in and, with m_fixedStartWaits, how long a start waits
// before the engine plays (200 ms).
constexpr double kShowSeconds = 0.2;
constexpr double kStopHideSeconds = 0.1;
constexpr char kVolumeKey[] = "volume";
// A resume point counts as kept exactly when kResumeAid is stored; restoreResumePoint() and
// forgetResumePoint() both test that key.
const QString kResumeAid = QStringLiteral("resume/aid");
const QString kResumeOwner = QStringLiteral("resume/owner_id");
const QString kResumeDuration = QStringLiteral("resume/duration");
const QString kResumeArtist = QStringLiteral("resume/artist");
const QString kResumeTitle = QStringLiteral("resume/title");
const QString kResumeSection = QStringLiteral("resume/section");
const QString kResumePosition = QStringLiteral("resume/position");
// Translation ids, marked so that the check of the texts finds them.
const char *const kSectionKeys[] = {QT_TRID_NOOP("ALL"), QT_TRID_NOOP("DOWNLOADS"),
                                    QT_TRID_NOOP("RECOMMENDS"), QT_TRID_NOOP("ALBUMS")};
} // namespace

// The engine and the panel hold their delegates as shared objects; the screen is owned by the
// application, so they get this small forwarder instead.
class MainViewController::Delegates : public AudioPlayerDelegate, public AudioPlayerViewDelegate
{
public:
    explicit Delegates(MainViewController *screen) : m_screen(screen) {}

    // Each call is dropped once the screen is gone, because the engine and the panel may still
    // hold this shared forwarder.
    void didUpdateCurrentTime(double currentTime, double duration) override
    {
        if (m_screen) {
            m_screen->didUpdateCurrentTime(currentTime, duration);
        }
    }
    void playerDidPauseOrPlay(bool playing) override
    {
        if (m_screen) {
            m_screen->playerDidPauseOrPlay(playing);
        }
    }
    void needAudioToPlay(bool byUser) override
    {
        if (m_screen) {
            m_screen->needAudioToPlay(byUser);
        }
    }
    void playerDidPlayOrPause() override
    {
        if (m_screen) {
            m_screen->playerDidPlayOrPause();
        }
    }
    void playerDidStop() override
    {
        if (m_screen) {
            m_screen->playerDidStop();
        }
    }
    void needPrevToPlay(bool byUser) override
    {
        if (m_screen) {
            m_screen->needPrevToPlay(byUser);
        }
    }

private:
    // Becomes null when the screen is destroyed, which is what the checks above rely on.
    QPointer<MainViewController> m_screen;
};

// Only screens constructed after this call see the value.
void MainViewController::setRegionGateForTesting(int open)
{
    g_regionGateForTesting = open;
}

MainViewController::MainViewController(QObject *parent)
    : ViewController(QUrl(QStringLiteral("qrc:/Tunebox/MainViewController.qml")), parent),
      m_regionOpen(g_regionGateForTesting >= 0 ? g_regionGateForTesting == 1
                                               : RegionGate::isOpen()),
      m_delegates(std::make_shared<Delegates>(this))
{
    // The list starts on the downloads when there are some, else on the user's own tracks.
    // Outside the region gate the downloads are no section of the menu: it starts on the own
    // tracks there, so that the list is what its title says.
    const AudioList downloads = CachedAudioLogic::instance().list();
    // A null list and an empty list both count as no downloads.
    const bool haveDownloads = downloads && !downloads->isEmpty();
    // Indexed by section number: the order must match the section constants and kSectionKeys,
    // because m_controllers.at(section) and sectionTitle(section) use the same index.
    m_controllers = {&AudioLogic::instance(), &CachedAudioLogic::instance(),
                     &RecommendsAudio::instance(), &AlbumsLogic::instance()};
    m_section = haveDownloads && m_regionOpen ? SectionDownloads : SectionAll;
    m_fullList = new FullListTableView(m_controllers.at(m_section), this);
    m_fullList->setRegionOpen(m_regionOpen);
    // Every section's logic gets the same delegate, so notices reach the list whichever logic it
    // shows.
    for (ILogicController *logic : std::as_const(m_controllers)) {
        logic->setDelegate(m_fullList->logicDelegate());
    }
    // The provider always answers with the list's current logic, or null once the list is
    // destroyed.
    CurrentLogic::setProvider([list = QPointer<FullListTableView>(m_fullList)]() {
        return list ? list->logic() : nullptr;
    });

    m_player = new AudioPlayer(this);
    m_playerView = new PlayerView(this);
    m_player->setDelegate(m_delegates);
    // The volume control's level, kept across starts.
    restoreVolume();
    // Connected only after restoreVolume(), so applying the kept level cannot cause it to be
    // written back; every later change is stored for the current user.
    connect(m_player, &AudioPlayer::volumeChanged, this, [](double level) {
        UserLogic::instance().currentUser().setObject(QString::fromLatin1(kVolumeKey), level);
    });
    m_playerView->setPlayer(m_player);
    m_playerView->setDelegate(m_delegates);
    m_playerView->setAndUpdateTableView(m_fullList);

    // The play order asks for the list's logic on each use rather than holding one, so after a
    // section switch next and previous walk the new rows.
    m_playOrder = std::make_unique<PlayOrder>(
        [list = QPointer<FullListTableView>(m_fullList)]() -> ILogicController * {
            return list ? list->logic() : nullptr;
        },
        m_playerView);
    m_playOrder->setSelectRow([this](int row) { m_fullList->selectRow(row); });
    m_playOrder->setTryPlay([this](const AudioPtr &audio) { tryPlay(audio); });

    // The next track is prepared while one plays, and prepared again whenever what comes next
    // may have changed: the rows or their order, the section, repeat, the network.
    m_preparer = new NextTrackPreparer(m_playOrder.get(), m_player, this);
    // A reload, a logic change, a repeat toggle or a network change can each change which track
    // comes next, so each one drops the prepared track.
    connect(m_fullList, &FullListTableView::reloaded, m_preparer, &NextTrackPreparer::invalidate);
    connect(m_fullList, &FullListTableView::logicChanged, m_preparer,
            &NextTrackPreparer::invalidate);
    connect(m_playerView, &PlayerView::repeatChanged, m_preparer, &NextTrackPreparer::invalidate);
    connect(&Connectivity::instance(), &Connectivity::onlineChanged, m_preparer,
            &NextTrackPreparer::invalidate);
    // The engine went on to the prepared track by itself; nextTrackSounds() brings the panel, the
    // row and the resume point up to date.
    connect(m_player, &AudioPlayer::trackAdvanced, this, &MainViewController::nextTrackSounds);

    m_fullList->setMainController(this);
    // The list's idea of the playing track is the panel's track, not the engine's, so a kept track
    // shown before any playback also counts.
    m_fullList->setPlayingAudio([this] { return m_playerView->currentAudio(); });
    m_fullList->setStopPlayback([this] { m_playerView->stop(); });
    m_fullList->setRefreshHandler([this] { pullToRefresh(); });

    // The desktop's media controls show the repeat switch and whether next and previous lead
    // anywhere.
    if (NowPlaying *center = NowPlaying::defaultCenter()) {
        // Sets the initial value; the connection below keeps it in step afterwards.
        center->setRepeat(m_playerView->repeatOn());
        connect(m_playerView, &PlayerView::repeatChanged, this, [this] {
            // The centre is looked up on each change rather than captured.
            if (NowPlaying *c = NowPlaying::defaultCenter()) {
                c->setRepeat(m_playerView->repeatOn());
            }
        });
    }
    // A notice of each new track, when asked for, while the window is not the active one.
    m_trackNotice = new TrackNotice(QDBusConnection::sessionBus(), this);
    connect(m_player, &AudioPlayer::trackStarted, this, [this](const AudioPtr &audio) {
        // No notice when there is no track, when notices are switched off, or when any window of
        // the application has focus.
        if (!audio || !SettingsController::trackNoticeOn() || QGuiApplication::focusWindow()) {
            return;
        }
        m_trackNotice->show(displayLine(audio->title()), displayLine(audio->artist()));
    });
    // A change of rows or of logic can make next and previous possible or impossible.
    connect(m_fullList, &FullListTableView::countChanged, this,
            &MainViewController::publishListCapabilities);
    connect(m_fullList, &FullListTableView::logicChanged, this,
            &MainViewController::publishListCapabilities);
    publishListCapabilities();

    // Where the person left off: kept while playing and at quit, shown once the first frame is
    // out (it fetches nothing).
    connect(m_player, &AudioPlayer::trackStarted, this, &MainViewController::resumeStarted);
    // Keeps the position at quit, even when no periodic save happened recently.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainViewController::saveResumePoint);
    // Rows can arrive after the resume point was restored; each change of count gives the kept
    // track another chance to get its row selected.
    connect(m_fullList, &FullListTableView::countChanged, this,
            &MainViewController::selectResumeRow);
    QPointer<MainViewController> self(this);
    // Deferred until after launch, and skipped if the screen is destroyed by then.
    LaunchWork::runAfterLaunch([self] {
        if (self) {
            self->restoreResumePoint();
        }
    });

    // One list of the sections for the menu and the sidebar.
    m_sections = new SectionListModel(this);
    // Outside the gate the menu has only the own tracks and the recommendations, so menu positions
    // 0 and 1 stand for sections 0 and 2.
    QList<int> menuSections{SectionAll, SectionRecommends};
    if (m_regionOpen) {
        menuSections = {SectionAll, SectionDownloads, SectionRecommends, SectionAlbum};
    }
    m_sections->setSections(menuSections, menuItems());
    // The album entries and the settings item exist only inside the gate.
    if (m_regionOpen) {
        m_sections->setAlbums(&AlbumsLogic::instance(), SectionAlbum);
        m_sections->setSettingsText(qtTrId("SETTINGS"));
    }

    setTitle(sectionTitle(m_section));
    AudioLogic::instance().firstRequest();
    // Signed in: the downloads left waiting at the last quit go on, in their order.
    SaveQueue::instance().restore();
}

MainViewController::~MainViewController() = default;

// section indexes the four ids directly, so it must be one of the section constants.
QString MainViewController::sectionTitle(int section) const
{
    return qtTrId(kSectionKeys[section]);
}

QStringList MainViewController::menuItems() const
{
    if (!m_regionOpen) {
        return {sectionTitle(SectionAll), sectionTitle(SectionRecommends)};
    }
    QStringList items;
    for (int s = SectionAll; s <= SectionAlbum; ++s) {
        items << sectionTitle(s);
    }
    return items;
}

// Example outside the gate: SectionRecommends gives 1, while SectionDownloads gives -1.
int MainViewController::menuIndex() const
{
    if (m_regionOpen) {
        return m_section;
    }
    // The two-item menu has no place for the downloads or an album (chosen on the albums
    // screen): while one of them is shown, no item is the current one.
    switch (m_section) {
    case SectionAll:
        return 0;
    case SectionRecommends:
        return 1;
    default:
        return -1;
    }
}

// The albums screen's own menu always has four items, so while it is up its positions count as
// sections even outside the gate.
void MainViewController::didSelectItemAtIndex(int position)
{
    // The four-item menus (inside the gate, and the albums screen's) count in sections; the
    // two-item menu outside the gate offers sections 0 and 2.
    const bool albumsUp = m_albums && m_albums->isPresented();
    int section = position;
    if (!m_regionOpen && !albumsUp) {
        // Outside the gate only position 1 means recommendations; any other position, even an
        // out-of-range one, becomes SectionAll.
        section = position == 1 ? SectionRecommends : SectionAll;
    }
    if (section < SectionAll || section > SectionAlbum) {
        qWarning("MainViewController: no section at menu position %d", position);
        return;
    }
    selectSection(section);
}

// Shared by the menu and chooseSection(); it ends the search before the logic changes, as
// clearSearch() requires.
void MainViewController::selectSection(int section)
{
    // Choosing the albums section again while the chooser is up changes nothing.
    if (section == SectionAlbum && m_albums && m_albums->isPresented()) {
        return;
    }
    m_fullList->clearSearch();
    if (m_albums && m_albums->isPresented()) {
        m_albums->dismiss();
    }
    // Remembered so closeAlbums() can return to the list that was shown before the chooser opened.
    if (section == SectionAlbum) {
        m_sectionBeforeAlbums = m_section;
        m_albumBeforeAlbums = m_shownAlbum;
    }
    m_section = section;
    // -1 means no album is chosen yet; showAlbum() sets it.
    m_shownAlbum = -1;
    setTitle(sectionTitle(section));
    m_fullList->setLogic(m_controllers.at(section));
    m_fullList->reloadTable();
    m_fullList->scrollToTop();
    emit sectionChanged();
    // The albums section has no rows of its own until an album is picked, so the chooser opens and
    // its pick goes to showAlbum().
    if (m_fullList->logic() == &AlbumsLogic::instance()) {
        toAlbums([this](int albumId) { showAlbum(albumId); });
    }
}

// The title falls back to the section's title when the album is unknown. sectionChanged is emitted
// only when the album actually changes within the albums section, so picking the shown album again
// stays quiet.
void MainViewController::showAlbum(int albumId)
{
    if (const AlbumPtr album = AlbumsLogic::instance().findAlbumById(albumId)) {
        setTitle(album->title());
    }
    if (ILogicController *logic = m_fullList->logic()) {
        logic->updateAlbum(albumId);
    }
    if (m_section == SectionAlbum && m_shownAlbum != albumId) {
        m_shownAlbum = albumId;
        emit sectionChanged();
    }
}

// Same path as a menu choice, for callers that already use section numbers.
void MainViewController::chooseSection(int section)
{
    if (section < SectionAll || section > SectionAlbum) {
        qWarning("MainViewController: no section %d to choose", section);
        return;
    }
    selectSection(section);
}

void MainViewController::chooseAlbum(int albumId)
{
    if (!AlbumsLogic::instance().findAlbumById(albumId)) {
        qWarning("MainViewController: no album %d to show", albumId);
        return;
    }
    // The album already shown, with the chooser closed, needs no reload.
    if (m_section == SectionAlbum && m_shownAlbum == albumId &&
        !(m_albums && m_albums->isPresented())) {
        return;
    }
    m_fullList->clearSearch();
    if (m_albums && m_albums->isPresented()) {
        m_albums->dismiss();
    }
    m_section = SectionAlbum;
    // Cleared so the showAlbum() below sees a change and emits sectionChanged.
    // m_sectionBeforeAlbums is left as it was.
    m_shownAlbum = -1;
    m_fullList->setLogic(m_controllers.at(SectionAlbum));
    m_fullList->reloadTable();
    m_fullList->scrollToTop();
    showAlbum(albumId);
}

// With the chooser down there is nothing to close.
void MainViewController::closeAlbums()
{
    if (!m_albums || !m_albums->isPresented()) {
        return;
    }
    // m_shownAlbum >= 0 means an album's tracks were already on screen when the chooser opened.
    if (m_section != SectionAlbum || m_shownAlbum >= 0) {
        // Opened over a list (to put a track into an album): that list stays.
        m_albums->dismiss();
        return;
    }
    // Opened as the albums section: back to the list shown before it.
    if (m_sectionBeforeAlbums == SectionAlbum) {
        // The previous list was itself an album: that album comes back if it still exists,
        // otherwise the own tracks do. selectSection(SectionAlbum) would not give a list of
        // tracks.
        if (m_albumBeforeAlbums >= 0 &&
            AlbumsLogic::instance().findAlbumById(m_albumBeforeAlbums)) {
            chooseAlbum(m_albumBeforeAlbums);
        } else {
            selectSection(SectionAll);
        }
        return;
    }
    selectSection(m_sectionBeforeAlbums);
}

// The chooser is made on first use, and albumsChanged is emitted only then; each call replaces the
// handler and reloads the chooser's rows before presenting it.
void MainViewController::toAlbums(std::function<void(int albumId)> handler)
{
    if (!m_albums) {
        m_albums = new AlbumViewController(this);
        emit albumsChanged();
    }
    m_albums->setMainController(this);
    m_albums->setHandler(std::move(handler));
    m_albums->viewList()->reloadData();
    m_albums->present();
}

// Posted to the main loop, and skipped if the screen is gone by then. The settings screen is made
// once, refreshed on every open, and pushed only when there is a navigation controller.
void MainViewController::openSettings()
{
    QPointer<MainViewController> self(this);
    postToMain([self] {
        if (!self) {
            return;
        }
        if (!self->m_settings) {
            self->m_settings = new SettingsController(self);
        }
        self->m_settings->update();
        if (NavigationController *navigation = self->navigationController()) {
            navigation->pushViewController(self->m_settings, true);
        }
    });
}

// Only logics that declare the optional shuffle are shuffled; for the others this does nothing.
void MainViewController::shuffle()
{
    if (ILogicController *logic = m_fullList->logic()) {
        if (logic->respondsTo(ILogicController::Optional::Shuffle)) {
            logic->shuffle();
        }
    }
}

// The refresh ends in pulled(), which stops the list's refresh indicator; a destroyed screen skips
// it.
void MainViewController::pullToRefresh()
{
    // Offline, F5 and a pull also try the network at once.
    Connectivity::instance().retryNow();
    QPointer<MainViewController> self(this);
    AudioLogic::instance().firstRequest([self] {
        if (self) {
            self->pulled();
        }
    });
}

void MainViewController::pulled()
{
    m_fullList->endRefreshing();
}

// The loaded track is matched by aid alone. A tap on it toggles play and pause; a tap on the kept
// track, with nothing loaded, resumes it where it stopped.
void MainViewController::tableDidPlay(const AudioPtr &audio)
{
    if (!audio) {
        return;
    }
    const AudioPtr loaded = m_player->audio();
    if (loaded && loaded->aid() == audio->aid()) {
        playerDidPlayOrPause();
        return;
    }
    if (!loaded && m_resumeAudio && m_resumeAudio->isSameTrack(*audio)) {
        playerDidPlayOrPause(); // the kept track, from where it was left
        return;
    }
    tryPlay(audio);
}

void MainViewController::tryPlay(const AudioPtr &audio)
{
    if (!audio) {
        return;
    }
    const QUrl file = downloadedTrackUrl(*audio);
    // A track that is neither downloaded nor reachable leaves the player untouched and only marks
    // its row.
    if (file.isEmpty() && !Connectivity::instance().isOnline()) {
        // No address can come while the network is away: nothing starts and nothing else
        // changes (the selection goes back to the playing track); the row says why.
        qInfo("MainViewController: %s is not downloaded and the network is away; not started",
              qPrintable(audio->key()));
        m_fullList->selectCurrent();
        m_fullList->model()->showNeedsNetwork(audio);
        return;
    }
    // Prevents a prepared next track from sounding before this start arrives.
    m_preparer->suspend(); // until this track starts
    m_requested = audio;
    // Each start raises the serial, so a delayed play armed for an earlier start recognises it is
    // stale (see audioForPlay()).
    ++m_playSerial;
    // A start within SeriesSeconds of the previous one belongs to a series. m_lastStart restarts
    // on every start, so the series continues while starts keep coming within that window.
    const bool inSeries = m_lastStart.isValid() && m_lastStart.elapsed() < SeriesSeconds * 1000;
    m_lastStart.start();
    m_playerView->setCurrentPlaying(audio);
    m_playerView->showWithDuration(kShowSeconds, true);
    // A downloaded file needs no address, so it plays without the network.
    if (!file.isEmpty()) {
        audioForPlay(file, audio);
        return;
    }
    if (UserLogic::instance().autosave()) {
        SaveQueue::instance().addAudioToQueue(audio);
    }
    // A deferred resolution replaces the pending one, so of a quick series only the last start
    // asks the network; a start on its own asks at once (and still replaces a pending one,
    // should the last start's timer not have fired yet).
    QPointer<MainViewController> self(this);
    // The delay lets a quick run of taps ask the network only for the last track.
    AudioLogic::instance().loadUrlWithAudio(
        audio,
        [self, audio](const QUrl &url) {
            if (self) {
                self->audioForPlay(url, audio);
            }
        },
        inSeries || m_fixedStartWaits ? SeriesSeconds : 0.0);
}

// Addresses are matched to the request by pointer identity, so an address for a track asked for
// earlier, or after a stop, is dropped.
void MainViewController::audioForPlay(const QUrl &url, const AudioPtr &audio)
{
    if (!audio || audio != m_requested) {
        qInfo("MainViewController: an address arrived for a track no longer asked for");
        return;
    }
    // Cleared here so nextTrackSounds() no longer sees a start still on its way.
    m_requested.reset();
    const int row = m_fullList->logic() ? m_fullList->logic()->findRowIndex(*audio) : -1;
    if (row >= 0) {
        m_fullList->selectRow(row);
    }
    m_playerView->setCurrentPlaying(audio);
    m_playerView->showWithDuration(kShowSeconds, true);
    if (!m_fixedStartWaits) {
        // The engine starts at once; the panel slides in meanwhile.
        m_player->playWithUrl(url, audio);
        return;
    }
    QPointer<MainViewController> self(this);
    const quint64 serial = m_playSerial;
    // Example: A arms its play at serial 5, then B starts and the serial becomes 6; when A's timer
    // fires it sees 6 ≠ 5 and plays nothing. playerDidStop() raises the serial too.
    QTimer::singleShot(int(kShowSeconds * 1000), this, [self, url, audio, serial] {
        if (self && self->m_playSerial == serial) {
            self->m_player->playWithUrl(url, audio);
        }
    });
}

void MainViewController::nextTrackSounds(const AudioPtr &audio)
{
    // A null track or a pending request means this advance is about to be replaced, so preparation
    // pauses instead.
    if (!audio || m_requested) {
        m_preparer->suspend(); // a track asked for meanwhile is on its way and replaces this one
        return;
    }
    // As a start at the end of a track would: the row, the panel, the download queue.
    const AudioPtr shown = m_playerView->currentAudio();
    if (shown != audio) {
        m_playerView->setCurrentPlaying(audio);
    }
    m_playerView->updatePlayIcon(m_player->isPlay());
    ILogicController *logic = m_fullList->logic();
    const int row = logic ? logic->findRowIndex(*audio) : -1;
    if (row >= 0) {
        m_fullList->selectRow(row);
    } else {
        m_fullList->selectCurrent();
    }
    // Queued only when the track changed and has no download, so the panel already showing it does
    // not queue it again.
    if (shown != audio && UserLogic::instance().autosave() &&
        downloadedTrackUrl(*audio).isEmpty()) {
        SaveQueue::instance().addAudioToQueue(audio);
    }
    saveResumePoint(); // the track that sounds now, from its start
}

void MainViewController::needAudioToPlay(bool byUser)
{
    m_playOrder->needNextAudio(byUser);
}

void MainViewController::needPrevToPlay(bool byUser)
{
    m_playOrder->needPrevAudio(byUser);
}

// While a kept track is shown and nothing is loaded, the first press starts it and schedules the
// seek to its saved position. std::exchange clears m_resumeAudio, so later presses toggle play and
// pause.
void MainViewController::playerDidPlayOrPause()
{
    if (m_resumeAudio && !m_player->audio()) {
        const AudioPtr audio = std::exchange(m_resumeAudio, nullptr);
        m_resumeSeekAudio = audio;
        m_resumeSeekTo = m_resumePosition;
        tryPlay(audio);
        return;
    }
    if (m_player->isPlay()) {
        m_player->pause();
    } else {
        m_player->play();
    }
}

// Also forgets the resume point, drops a pending start and raises the serial, so neither an
// address on its way nor a delayed play can start anything afterwards.
void MainViewController::playerDidStop()
{
    m_preparer->suspend();
    forgetResumePoint();
    m_requested.reset();
    ++m_playSerial;
    m_fullList->deselectRow();
    m_player->stop();
    m_playerView->setCurrentAudio(nullptr);
}

// Same as the panel's stop, with the panel then hidden.
void MainViewController::stop()
{
    playerDidStop();
    m_playerView->showWithDuration(kStopHideSeconds, false);
}

void MainViewController::publishListCapabilities()
{
    NowPlaying *center = NowPlaying::defaultCenter();
    if (!center) {
        return;
    }
    ILogicController *logic = m_fullList->logic();
    const AudioList rows = logic ? logic->list() : AudioList();
    NowPlaying::Capabilities capabilities = center->capabilities();
    // Next and previous are offered exactly when the current list has rows; they are not tied to
    // the playing track's place in it.
    capabilities.canGoNext = rows && !rows->isEmpty();
    capabilities.canGoPrevious = capabilities.canGoNext;
    center->setCapabilities(capabilities);
}

void MainViewController::remoteCommand(const RemoteCommand &command)
{
    // A time of NaN counts as 0: with no known time, an offset of 10 seeks to 10 s.
    if (const auto *seek = std::get_if<RemoteSeekBy>(&command)) {
        const double now = m_player->player()->currentTime().seconds();
        m_player->seekToPosition((std::isnan(now) ? 0.0 : now) + seek->offsetSeconds);
    } else if (const auto *position = std::get_if<RemoteSetPosition>(&command)) {
        const AudioPtr loaded = m_player->audio();
        // A position meant for another track, one that was replaced meanwhile, is ignored.
        if (!loaded || loaded->key() != position->trackKey) {
            qInfo("MainViewController: a position for a track no longer played ignored");
            return;
        }
        m_player->seekToPosition(position->seconds);
    } else if (const auto *volume = std::get_if<RemoteSetVolume>(&command)) {
        changeVolume(volume->level);
    } else if (const auto *repeat = std::get_if<RemoteSetRepeat>(&command)) {
        m_playerView->setRepeat(repeat->on);
    }
}

// With nothing stored the engine's level stays as it is. Levels outside 0…1 and non-numbers are
// rejected: "0.7" is applied, while 1.5 or "abc" keep full volume. The log shows at most 40
// characters of the stored value.
void MainViewController::restoreVolume()
{
    const QVariant stored =
        UserLogic::instance().currentUser().objectForKey(QString::fromLatin1(kVolumeKey));
    if (!stored.isValid()) {
        return; // full volume until the control is moved
    }
    bool ok = false;
    const double level = stored.toDouble(&ok);
    if (!ok || !std::isfinite(level) || level < 0 || level > 1) {
        qWarning("MainViewController: the stored volume \"%s\" is no level from 0 to 1; "
                 "full volume",
                 qPrintable(stored.toString().left(40)));
        return;
    }
    m_player->setVolume(level);
}

void MainViewController::changeVolume(double level)
{
    m_player->setVolume(level);
}

void MainViewController::playerDidPauseOrPlay(bool playing)
{
    m_playerView->updatePlayIcon(playing);
    // Pausing keeps the place at once instead of waiting for the periodic save.
    if (!playing) {
        saveResumePoint();
    }
}

void MainViewController::didUpdateCurrentTime(double currentTime, double duration)
{
    m_playerView->updateCurrentTime(float(currentTime), float(duration));
    m_preparer->trackProgressed(currentTime, duration);
    // Only finite, non-negative times become the fallback position for saveResumePoint().
    if (std::isfinite(currentTime) && currentTime >= 0) {
        m_lastPosition = currentTime;
    }
    // The seek waits for a positive length: it fires once, on the first report for the resumed
    // track, and then clears itself.
    if (m_resumeSeekAudio && m_resumeSeekAudio == m_player->audio() && duration > 0) {
        // The length was not known yet when the track started.
        m_player->seekToPosition(std::exchange(m_resumeSeekTo, 0.0));
        m_resumeSeekAudio.reset();
    }
    // Throttled: the resume point is saved at most once every ResumeSaveSeconds while time reports
    // keep coming.
    if (!m_lastResumeSave.isValid() || m_lastResumeSave.elapsed() >= ResumeSaveSeconds * 1000) {
        saveResumePoint();
    }
}

// Runs at each track start. A pending resume seek survives only if it belongs to this track; it
// happens now when the length is already known, otherwise in didUpdateCurrentTime().
void MainViewController::resumeStarted(const AudioPtr &audio)
{
    m_lastPosition = 0;
    m_resumeAudio.reset(); // whatever plays now replaces the one shown from the last run
    if (!m_resumeSeekAudio) {
        return;
    }
    if (audio != m_resumeSeekAudio) {
        m_resumeSeekAudio.reset();
        return;
    }
    if (!std::isnan(m_player->loadedDuration())) {
        m_player->seekToPosition(std::exchange(m_resumeSeekTo, 0.0));
        m_resumeSeekAudio.reset();
    }
    // Otherwise the first position report, which comes with the length, seeks.
}

// Nothing is saved without a loaded track or a signed-in user.
void MainViewController::saveResumePoint()
{
    const AudioPtr audio = m_player->audio();
    if (!audio || !UserLogic::instance().isAuth()) {
        return; // a track shown from the last run and not played keeps its record as it is
    }
    m_lastResumeSave.start();
    // The position is taken in this order: a seek target still pending, then the engine's current
    // time when it is finite and non-negative, then the last reported time.
    double position = m_lastPosition;
    if (m_resumeSeekAudio == audio) {
        position = m_resumeSeekTo; // not there yet
    } else if (const double now = m_player->player()->currentTime().seconds();
               std::isfinite(now) && now >= 0) {
        position = now;
    }
    Preferences &store = UserLogic::instance().currentUser();
    store.setInteger(kResumeAid, audio->aid());
    store.setInteger(kResumeOwner, audio->owner_id());
    store.setInteger(kResumeDuration, audio->duration());
    store.setString(kResumeArtist, audio->artist());
    store.setString(kResumeTitle, audio->title());
    store.setInteger(kResumeSection, m_section);
    store.setObject(kResumePosition, position);
    store.synchronize();
}

// Clears the in-memory kept track as well, so a stop also ends a resume that has not started yet.
void MainViewController::forgetResumePoint()
{
    m_resumeAudio.reset();
    m_resumeSeekAudio.reset();
    Preferences &store = UserLogic::instance().currentUser();
    if (store.contains(kResumeAid)) {
        for (const QString &key : UserLogic::resumeKeys()) {
            store.removeObjectForKey(key);
        }
        store.synchronize();
    }
}

// Restores only for a signed-in user with a kept point while nothing is loaded or requested, so a
// track started during launch wins.
void MainViewController::restoreResumePoint()
{
    Preferences &store = UserLogic::instance().currentUser();
    if (!UserLogic::instance().isAuth() || !store.contains(kResumeAid) || m_player->audio() ||
        m_requested) {
        return;
    }
    bool ok[5] = {};
    const int aid = store.objectForKey(kResumeAid).toInt(&ok[0]);
    const int ownerId = store.objectForKey(kResumeOwner).toInt(&ok[1]);
    const int duration = store.objectForKey(kResumeDuration).toInt(&ok[2]);
    const int section = store.objectForKey(kResumeSection).toInt(&ok[3]);
    const double position = store.objectForKey(kResumePosition).toDouble(&ok[4]);
    const QString artist = store.stringForKey(kResumeArtist);
    const QString title = store.stringForKey(kResumeTitle);
    // Every field must read back correctly, aid must not be 0, and the position must be finite and
    // non-negative; otherwise the record stays as it is and nothing is shown.
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !ok[4] || aid == 0 || duration < 0 ||
        section < SectionAll || section > SectionAlbum || !std::isfinite(position) ||
        position < 0 || artist.isNull() || title.isNull()) {
        qWarning("MainViewController: the kept track to resume is unreadable; not restored");
        return;
    }
    AudioPtr audio = AudioLogic::instance().findAudio(aid, ownerId);
    const AudioPtr stored = CachedAudioLogic::instance().findAudio(aid, ownerId);
    // In the downloads section, a track the catalogue doesn't know needs both its record and its
    // file; without them the point is forgotten.
    if (section == SectionDownloads && !audio &&
        (!stored || !QFileInfo::exists(trackFilePath(ownerId, aid)))) {
        qInfo("MainViewController: the kept track's download is gone; not restored");
        forgetResumePoint();
        return;
    }
    // Order of lookup: the catalogue, then the downloads, then a record built from the stored
    // fields.
    if (!audio) {
        audio = stored;
    }
    if (!audio) {
        audio = std::make_shared<Audio>(aid, ownerId, artist, title, duration);
    }
    // The position is clamped to the length: length 200 and position 250 give 200. With a length
    // of 0 the stored position is kept.
    const double length = audio->duration() > 0 ? audio->duration() : duration;
    m_resumeAudio = audio;
    m_resumePosition = length > 0 ? std::min(position, double(length)) : position;
    m_playerView->setCurrentPlaying(audio);
    m_playerView->updatePlayIcon(false);
    m_playerView->updateCurrentTime(float(m_resumePosition), float(length));
    // Shown without the slide, and paused.
    m_playerView->showWithDuration(0, true);
    selectResumeRow();
}

// Acts only while the kept track is on the panel and nothing is loaded; it selects the row only
// when the track is among the current rows.
void MainViewController::selectResumeRow()
{
    if (!m_resumeAudio || m_player->audio()) {
        return;
    }
    ILogicController *logic = m_fullList->logic();
    const int row = logic ? logic->findRowIndex(*m_resumeAudio) : -1;
    if (row >= 0) {
        m_fullList->selectRow(row);
    }
}

} // namespace tunebox
