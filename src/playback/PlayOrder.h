#pragma once

#include "catalogue/Audio.h"

#include <functional>

namespace tunebox {

class AudioPlayer;
class ILogicController;

// What the play order needs of the player panel: the track it shows, the engine, and the stop
// that hides the panel and ends playback through the main screen. The panel implements it.
class PlayerPanel
{
public:
    virtual ~PlayerPanel() = default;
    virtual AudioPtr currentAudio() const = 0;
    virtual AudioPlayer *player() const = 0;
    virtual void stop() = 0;
};

// Chooses the track after, or before, the playing one. There is no queue: the order is the
// rows the list view shows now, read afresh at every call (so a shuffle, a filter or a new page
// between two requests is followed). The list wraps at both ends. "Previous" after more than
// ten seconds of play starts the same track again. A track that ended by itself (physic ==
// false) is played again when the "repeat" preference is on; a person's next or previous
// always moves on. While the application is offline only downloaded rows (state 3) can play:
// the move skips the others in its direction, and stops when the rows have none.
//
// The list view owns one and forwards its four operations here; the hooks let it scroll and
// select the new row and let the main screen start the track. Main thread only.
class PlayOrder
{
public:
    using LogicProvider = std::function<ILogicController *()>;
    // Scroll the list with the least movement so the row shows, then select it.
    using SelectRow = std::function<void(int row)>;
    // Show the panel for the record and start it (from its file or its stream address).
    using TryPlay = std::function<void(const AudioPtr &audio)>;

    // Positions above this many seconds make "previous" restart the playing track.
    static constexpr double RestartAfterSeconds = 10.0;

    PlayOrder(LogicProvider logic, PlayerPanel *panel);

    void setSelectRow(SelectRow selectRow) { m_selectRow = std::move(selectRow); }
    void setTryPlay(TryPlay tryPlay) { m_tryPlay = std::move(tryPlay); }
    void setPanel(PlayerPanel *panel) { m_panel = panel; }

    // Next track: step +1.
    void needNextAudio(bool physic);
    // Previous track: step 0 (the same track again) once the player's position is above ten
    // seconds, step -1 at ten seconds or less, or when no position can be read.
    void needPrevAudio(bool physic);
    // Stops (through the panel) when the list has no rows; otherwise locates the playing track
    // (row -1 when it is not among the rows, or nothing plays) and moves from there, repeating
    // only what ended by itself.
    void prevOrNextPath(int step, bool physic);
    // From row `row` by `step` (+1, 0 or -1; other values count by their sign). With needRepeat
    // and the "repeat" preference on, the loaded track restarts and nothing else changes.
    // Otherwise the new row is selected and started; it always lies within the rows.
    void prevOrNext(int step, int row, bool needRepeat);

    // What the end of the playing track would lead to by the rules above, worked out without
    // doing it (for the next track to be prepared ahead): the loaded track again (repeat), the
    // record of a row, or nothing (no rows, or offline without a downloaded row).
    struct Upcoming
    {
        AudioPtr audio;
        int row = -1;        // -1 for a repeat of a track that is not among the rows
        bool repeat = false; // the loaded track again
    };
    Upcoming upcoming() const;

    // The row that `step` leads to from `row` among `count` rows (count > 0), or -1 when the
    // step means "this track again" and the track is not among the rows.
    static int targetRow(int step, int row, int count);
    // The first downloaded row from `from` on, in the direction of `step` (0 looks back),
    // wrapping; -1 when none of the `count` rows is downloaded.
    static int downloadedRow(const ILogicController &rows, int from, int step, int count);

private:
    // Where a move leads: stop, restart the loaded track, or start a row.
    struct Move
    {
        enum Kind { Stop, Restart, PlayRow } kind = Stop;
        int row = -1;
    };
    Move decide(int step, int row, bool needRepeat) const;
    bool repeatOn() const;
    bool loadedTrackCanRestart() const;
    ILogicController *logic() const;
    // Seeks the loaded track to its start and plays it; false when no track is loaded.
    bool restartLoadedTrack();

    LogicProvider m_logic;
    PlayerPanel *m_panel = nullptr;
    SelectRow m_selectRow;
    TryPlay m_tryPlay;
};

} // namespace tunebox
