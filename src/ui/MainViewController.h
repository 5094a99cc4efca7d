#pragma once

#include "catalogue/Audio.h"
#include "ui/AlbumViewController.h"
#include "ui/FullListController.h"
#include "ui/FullListTableView.h"
#include "ui/MainScreenCommands.h"
#include "ui/PlayerView.h"
#include "ui/SectionListModel.h"
#include "ui/SectionMenuDelegate.h"
#include "ui/ViewController.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <functional>
#include <memory>

namespace tunebox {

class AudioPlayer;
class ILogicController;
class NextTrackPreparer;
class PlayOrder;

class SettingsController;
class TrackNotice;

// The screen the signed-in user lives on: the track list of one of four sections, the player
// panel over it, the engine, and the section menu in the bar's title. It turns a request to
// play a track into a playable address (the downloaded file, else a stream address resolved
// through the network), keeps the panel in step with the engine, hands next and previous to
// the play order, presents the albums screen and opens settings.
//
// Everything is made once, with the controller, and lives for the whole run; the QML view
// (MainViewController.qml) may be built again after a sign-out and draws the same pieces.
// Main thread only.
class MainViewController : public tunebox::ViewController,
                           public MainScreenCommands,
                           public FullListController,
                           public SectionMenuDelegate
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MainScreenController)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(tunebox::FullListTableView *fullList READ fullList CONSTANT)
    Q_PROPERTY(tunebox::PlayerView *playerView READ playerView CONSTANT)
    Q_PROPERTY(tunebox::AlbumViewController *albums READ albums NOTIFY albumsChanged)
    Q_PROPERTY(QStringList menuItems READ menuItems CONSTANT)
    Q_PROPERTY(int menuIndex READ menuIndex NOTIFY sectionChanged)
    Q_PROPERTY(int section READ section NOTIFY sectionChanged)
    Q_PROPERTY(bool settingsButtonShown READ settingsButtonShown CONSTANT)
    Q_PROPERTY(tunebox::SectionListModel *sections READ sections CONSTANT)
    Q_PROPERTY(int albumId READ shownAlbumId NOTIFY sectionChanged)

public:
    // Section indexes: positions in controllers().
    enum Section { SectionAll = 0, SectionDownloads = 1, SectionRecommends = 2, SectionAlbum = 3 };

    explicit MainViewController(QObject *parent = nullptr);
    ~MainViewController() override;

    AudioPlayer *player() const { return m_player; }
    // Prepares the track after the playing one, so that it follows without a gap.
    NextTrackPreparer *nextTrackPreparer() const { return m_preparer; }
    PlayerView *playerView() const { return m_playerView; }
    FullListTableView *fullList() const { return m_fullList; }
    AlbumViewController *albums() const { return m_albums; }
    SettingsController *settings() const { return m_settings; }
    const QList<ILogicController *> &controllers() const { return m_controllers; }

    // The section menu: its texts (two outside the region gate), the one chosen, the title.
    QStringList menuItems() const;
    int menuIndex() const; // the menu position of the section shown, -1 when it has none
    int section() const { return m_section; }
    bool settingsButtonShown() const { return m_regionOpen; }
    // The entries to choose from: the menu's sections (the drop-down menu lists these), the
    // albums after the albums section and the settings entry where the gate shows them (the
    // wide window's sidebar lists them all).
    SectionListModel *sections() const { return m_sections; }
    // The album whose tracks the list shows, -1 when it shows none (another section, or the
    // albums section before an album is chosen).
    int shownAlbumId() const { return m_shownAlbum; }

    // FullListController
    void tableDidPlay(const AudioPtr &audio) override;
    void toAlbums(std::function<void(int albumId)> handler) override;
    // SectionMenuDelegate: a position of this screen's menu (or of the albums screen's, which
    // always lists the four sections).
    void didSelectItemAtIndex(int position) override;
    Q_INVOKABLE void menuDidSelectItem(int position) { didSelectItemAtIndex(position); }
    // The sidebar's choices: a section by its index, as from the menu; an album, as choosing
    // the albums section and then that album on the albums screen (without showing it).
    Q_INVOKABLE void chooseSection(int section);
    Q_INVOKABLE void chooseAlbum(int albumId);
    // The back button of the albums screen where it stands in the list's place: closes it; when
    // it was opened as the albums section, the list goes back to what it showed before.
    Q_INVOKABLE void closeAlbums();

    // Starts a track: the panel shows it at once; a downloaded file plays without asking the
    // network, any other track is queued first when autosave is on, then resolved. The address
    // is asked for at once, unless this start follows another within SeriesSeconds: quick taps
    // across rows then wait SeriesSeconds (restarting with each tap) and only the last one of
    // the series asks the network. Offline, a track that is not downloaded does not start: its
    // row shows a short note that it needs the network, and nothing else changes.
    void tryPlay(const AudioPtr &audio);
    static constexpr double SeriesSeconds = 0.5;
    // The start as it was before: every address waited SeriesSeconds and the engine started
    // only once the panel had slid in. Kept as the baseline of the start benchmark.
    void setFixedStartWaits(bool fixed) { m_fixedStartWaits = fixed; }
    // A resolved address of the track it was resolved for: the panel shows that track, its row
    // is selected when the list has it, and the engine plays it. An address for a track that is
    // no longer the one asked for last is dropped.
    void audioForPlay(const QUrl &url, const AudioPtr &audio);

    // MainScreenCommands (also the panel's and the engine's requests)
    void needAudioToPlay(bool byUser) override;
    void needPrevToPlay(bool byUser) override;
    // Also Space on the main and albums screens.
    Q_INVOKABLE void playerDidPlayOrPause() override;
    void stop() override;
    // Seek, position, volume and repeat from the desktop's media controls.
    void remoteCommand(const RemoteCommand &command) override;
    // The volume control: the engine's level (0..1, cubic scale).
    Q_INVOKABLE void changeVolume(double level);
    void playerDidStop();
    void playerDidPauseOrPlay(bool playing);
    void didUpdateCurrentTime(double currentTime, double duration);

    Q_INVOKABLE void shuffle();
    // The settings button: pushes the settings screen (made on first use).
    Q_INVOKABLE void openSettings();
    // A pull on the list: reloads the network lists, whichever section is shown.
    void pullToRefresh();
    void pulled();

    // The region gate as read at construction; tests may set it before the first section.
    static void setRegionGateForTesting(int open); // -1 = the system's

    // Where the person left off: the loaded track, its section and its position, kept in the
    // preferences under "resume/..." every ResumeSaveSeconds while playing, at a pause and at
    // quit; removed at a stop and at sign-out. Never an address: it is resolved again on play.
    static constexpr int ResumeSaveSeconds = 5;
    void saveResumePoint();
    // Shows the kept track paused at its position (its row selected when the list has it);
    // the next play resolves it as any track and seeks there. Run after the first frame.
    void restoreResumePoint();
    // The track shown paused from the last run, until it plays or something else does.
    AudioPtr resumeAudio() const { return m_resumeAudio; }

signals:
    void albumsChanged();
    void sectionChanged();

private:
    class Delegates;
    void selectSection(int section);
    // The albums section shows the album's tracks under its title.
    void showAlbum(int albumId);
    // What the media controls may ask of the list: next and previous need rows.
    void publishListCapabilities();
    void restoreVolume();
    QString sectionTitle(int section) const;
    void forgetResumePoint();
    void selectResumeRow();
    void resumeStarted(const AudioPtr &audio);
    // The prepared next track sounds: the selection and the panel move to it.
    void nextTrackSounds(const AudioPtr &audio);

    const bool m_regionOpen;
    AudioPlayer *m_player = nullptr;
    PlayerView *m_playerView = nullptr;
    FullListTableView *m_fullList = nullptr;
    AlbumViewController *m_albums = nullptr;
    SettingsController *m_settings = nullptr;
    SectionListModel *m_sections = nullptr;
    QList<ILogicController *> m_controllers;
    std::shared_ptr<Delegates> m_delegates;
    std::unique_ptr<PlayOrder> m_playOrder;
    NextTrackPreparer *m_preparer = nullptr;
    int m_section = SectionAll;
    int m_shownAlbum = -1;
    // What the list showed before the albums section was chosen, for closeAlbums().
    int m_sectionBeforeAlbums = SectionAll;
    int m_albumBeforeAlbums = -1;
    AudioPtr m_requested;      // the track asked for last, until its address arrives
    quint64 m_playSerial = 0;  // counts play requests and stops; a pending start checks it
    QElapsedTimer m_lastStart; // since the last tryPlay
    bool m_fixedStartWaits = false;
    TrackNotice *m_trackNotice = nullptr;
    AudioPtr m_resumeAudio;      // restored, shown paused, not played yet
    double m_resumePosition = 0; // its kept position, seconds
    AudioPtr m_resumeSeekAudio;  // asked to play from the kept position: seek once loaded
    double m_resumeSeekTo = 0;
    double m_lastPosition = 0; // of the loaded track, from the engine's reports
    QElapsedTimer m_lastResumeSave;
};

} // namespace tunebox
