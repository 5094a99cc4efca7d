#include "playback/PlayOrder.h"

#include "api/Connectivity.h"
#include "catalogue/ILogicController.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "session/UserLogic.h"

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
        if (audio && audio->state() == AudioState::Saved) {
            return row;
        }
    }
    return -1;
}

bool PlayOrder::repeatOn() const
{
    return UserLogic::instance().currentUser().boolForKey(QStringLiteral("repeat"));
}

bool PlayOrder::loadedTrackCanRestart() const
{
    AudioPlayer *player = m_panel ? m_panel->player() : nullptr;
    const MediaPlayerItemPtr item = player ? player->player()->currentItem() : nullptr;
    return item && item->status() != MediaPlayerItem::StatusFailed;
}

bool PlayOrder::restartLoadedTrack()
{
    if (!loadedTrackCanRestart()) {
        return false;
    }
    AudioPlayer *player = m_panel->player();
    player->seekTo(0);
    player->play();
    return true;
}

PlayOrder::Move PlayOrder::decide(int step, int row, bool needRepeat) const
{
    if (needRepeat && repeatOn() && loadedTrackCanRestart()) {
        return {Move::Restart, row}; // the row, the selection and the panel stay as they are
    }
    ILogicController *rows = logic();
    const AudioList list = rows ? rows->list() : AudioList();
    const int count = list ? int(list->size()) : 0;
    if (count == 0) {
        return {Move::Stop};
    }
    int target = targetRow(step, row, count);
    if (target < 0) {
        // "Previous" after ten seconds of a track that is no longer among the rows (a filter
        // or another section hides it): start that track again where it plays, and leave the
        // list alone. With nothing loaded, the first row.
        if (loadedTrackCanRestart()) {
            return {Move::Restart, row};
        }
        target = 0;
    }
    if (!Connectivity::instance().isOnline()) {
        target = downloadedRow(*rows, target, step, count);
        if (target < 0) {
            return {Move::Stop};
        }
    }
    return {Move::PlayRow, target};
}

void PlayOrder::prevOrNext(int step, int row, bool needRepeat)
{
    if (needRepeat && repeatOn() && !loadedTrackCanRestart()) {
        AudioPlayer *player = m_panel ? m_panel->player() : nullptr;
        const AudioPtr shown = m_panel ? m_panel->currentAudio() : nullptr;
        if (player && player->player()->currentItem() && shown && m_tryPlay) {
            // The loaded track cannot start over where it is (the pipeline stopped on an
            // error): start it afresh, from its file or a new address.
            qInfo("PlayOrder: the track to repeat failed where it was loaded; starting it anew");
            m_tryPlay(shown);
            return;
        }
        qInfo("PlayOrder: nothing loaded to repeat; moving on");
    }
    const Move move = decide(step, row, needRepeat);
    switch (move.kind) {
    case Move::Restart:
        restartLoadedTrack();
        return;
    case Move::Stop:
        if (!Connectivity::instance().isOnline()) {
            qInfo("PlayOrder: offline and no downloaded track among the rows; stopping");
        }
        if (m_panel) {
            m_panel->stop();
        }
        return;
    case Move::PlayRow:
        break;
    }
    if (m_selectRow) {
        m_selectRow(move.row);
    }
    ILogicController *rows = logic();
    const AudioPtr audio = rows ? rows->findAudioByRow(move.row) : nullptr;
    if (audio && m_tryPlay) {
        m_tryPlay(audio);
    }
}

PlayOrder::Upcoming PlayOrder::upcoming() const
{
    // As prevOrNextPath(+1, false) and prevOrNext(+1, row, true) decide.
    ILogicController *rows = logic();
    const AudioList list = rows ? rows->list() : AudioList();
    if (!list || list->isEmpty()) {
        return {};
    }
    const AudioPtr playing = m_panel ? m_panel->currentAudio() : nullptr;
    const int row = playing ? rows->findRowIndex(*playing) : -1;
    const Move move = decide(1, row, true);
    switch (move.kind) {
    case Move::Stop:
        return {};
    case Move::Restart:
        return {m_panel->player()->audio(), row, true};
    case Move::PlayRow:
        break;
    }
    return {rows->findAudioByRow(move.row), move.row, false};
}

} // namespace tunebox
