#include "playback/PlayOrder.h"

#include "api/Connectivity.h"
#include "app/UserLogic.h"
#include "catalogue/ILogicController.h"
#include "platform/MediaPlayer.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"

#include <QtDebug>

#include <cmath>

namespace tunebox {

PlayOrder::PlayOrder(LogicProvider logic, PlayerPanel *panel)
    : m_logic(std::move(logic)), m_panel(panel)
{}

ILogicController *PlayOrder::logic() const
{
    return m_logic ? m_logic() : nullptr;
}

void PlayOrder::needNextAudio(bool physic)
{
    prevOrNextPath(1, physic);
}

void PlayOrder::needPrevAudio(bool physic)
{
    double position = std::nan("");
    if (AudioPlayer *player = m_panel ? m_panel->player() : nullptr) {
        position = player->player()->currentTime().seconds();
    }
    // NaN (nothing loaded) compares false: the previous row.
    prevOrNextPath(position > RestartAfterSeconds ? 0 : -1, physic);
}

void PlayOrder::prevOrNextPath(int step, bool physic)
{
    ILogicController *rows = logic();
    const AudioList list = rows ? rows->list() : AudioList();
    if (!list || list->isEmpty()) {
        // Before the repeat rule: a track that ends while the list shows nothing stops.
        if (m_panel) {
            m_panel->stop();
        }
        return;
    }
    const AudioPtr playing = m_panel ? m_panel->currentAudio() : nullptr;
    const int row = playing ? rows->findRowIndex(*playing) : -1;
    prevOrNext(step, row, !physic);
}

int PlayOrder::targetRow(int step, int row, int count)
{
    if (row < 0 || row >= count) {
        // The playing track is not among the rows. Next starts the first row and previous the
        // last one: the same wrap as at the ends of the list, as if the track stood just
        // outside it. "This track again" has no row to go to.
        return step > 0 ? 0 : step < 0 ? count - 1 : -1;
    }
    if (step > 0) {
        return row == count - 1 ? 0 : row + 1;
    }
    if (step < 0) {
        return row == 0 ? count - 1 : row - 1;
    }
    return row;
}

int PlayOrder::downloadedRow(const ILogicController &rows, int from, int step, int count)
{
    // "This track again" of a track that cannot play looks back, as "previous" does.
    const int direction = step > 0 ? 1 : -1;
    for (int i = 0; i < count; ++i) {
        const int row = ((from + direction * i) % count + count) % count;
        const AudioPtr audio = rows.findAudioByRow(row);
        if (audio && audio->state() == AudioStateSaved) {
            return row;
        }
    }
    return -1;
}

bool PlayOrder::restartLoadedTrack()
{
    AudioPlayer *player = m_panel ? m_panel->player() : nullptr;
    const MediaPlayerItemPtr item = player ? player->player()->currentItem() : nullptr;
    if (!item || item->status() == MediaPlayerItem::StatusFailed) {
        return false;
    }
    player->seekTo(0);
    player->play();
    return true;
}

void PlayOrder::prevOrNext(int step, int row, bool needRepeat)
{
    if (needRepeat && UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat"))) {
        if (restartLoadedTrack()) {
            return; // the row, the selection and the panel stay as they are
        }
        qInfo("PlayOrder: nothing loaded to repeat; moving on");
    }
    ILogicController *rows = logic();
    const AudioList list = rows ? rows->list() : AudioList();
    const int count = list ? int(list->size()) : 0;
    if (count == 0) {
        if (m_panel) {
            m_panel->stop();
        }
        return;
    }
    int target = targetRow(step, row, count);
    if (target < 0) {
        // "Previous" after ten seconds of a track that is no longer among the rows (a filter
        // or another section hides it): start that track again where it plays, and leave the
        // list alone. With nothing loaded, the first row.
        if (restartLoadedTrack()) {
            return;
        }
        target = 0;
    }
    if (!Connectivity::instance().isOnline()) {
        target = downloadedRow(*rows, target, step, count);
        if (target < 0) {
            qInfo("PlayOrder: offline and no downloaded track among the rows; stopping");
            if (m_panel) {
                m_panel->stop();
            }
            return;
        }
    }
    if (m_selectRow) {
        m_selectRow(target);
    }
    const AudioPtr audio = rows->findAudioByRow(target);
    if (audio && m_tryPlay) {
        m_tryPlay(audio);
    }
}

} // namespace tunebox
