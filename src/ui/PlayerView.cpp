/*
 * Holds the player panel's visible state for QML: the track texts, the progress fraction, the
 * elapsed and remaining time texts, the play and repeat icons, the volume, whether the panel is
 * shown, and the list's top inset. It also turns the panel's gestures into requests to its
 * delegate or seeks on the engine. Setters emit their change signal only when the value actually
 * differs. The repeat switch is read from and written to the current user's preferences. While a
 * scrub is in progress, updateLocked makes updateCurrentTime and seekBy do nothing. Volume, scrub
 * seeks and seekBy take effect only after setPlayer has been given an engine.
 */
#include "ui/PlayerView.h"

#include "catalogue/DisplayText.h"

#include "api/CryptoUtils.h"
#include "platform/AudioSession.h"
#include "platform/Preferences.h"
#include "playback/AudioPlayer.h"
#include "playback/MediaPlayer.h"
#include "session/UserLogic.h"
#include "ui/ThemePalette.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tunebox {

namespace {

const QString kRepeatKey = QStringLiteral("repeat");
// Marks the remaining-time text; withoutLeadingZero recognises that text by this prefix.
const QString kRemainingPrefix = QStringLiteral("-");

// Maps a name to an SVG in the resources; for example, "pause" becomes qrc:/images/pause.svg.
QUrl image(const char *name)
{
    return QUrl(QStringLiteral("qrc:/images/%1.svg").arg(QLatin1String(name)));
}

// Two digits: 7 reads "07", 42 reads "42".
QString twoDigits(int value)
{
    return value > 9 ? QString::number(value) : QStringLiteral("0%1").arg(value);
}

} // namespace

PlayerView::PlayerView(QObject *parent) : QObject(parent)
{
    // Both time texts start at zero: remaining reads "-00:00" and elapsed reads "00:00".
    m_repeatOn = UserLogic::instance().currentUser().boolForKey(kRepeatKey);
    m_timeLeft = timerText(0, kRemainingPrefix);
    m_timeLost = timerText(0, QString());
}

int PlayerView::panelHeight()
{
    return ThemePalette::rowHeight();
}

void PlayerView::setDelegate(std::shared_ptr<AudioPlayerViewDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

void PlayerView::setAndUpdateTableView(QObject *tableView)
{
    m_tableView = tableView;
    // Showing the panel again pushes the current inset onto the newly given list.
    if (isShowed()) {
        showWithDuration(ShowDuration, true);
    }
}

QString PlayerView::timerText(int seconds, const QString &prefix)
{
    // Negative input reads as zero. For example, 3725 gives hours 1, minutes "02" and seconds
    // "05", so it reads "1:02:05"; 65 with "-" reads "-01:05". Hours are not padded.
    const int s = std::max(seconds, 0);
    const QString secs = twoDigits(s % 60);
    const QString mins = twoDigits((s / 60) % 60);
    const int hours = s / 3600;
    if (hours > 0) {
        return QStringLiteral("%1%2:%3:%4").arg(prefix).arg(hours).arg(mins, secs);
    }
    return QStringLiteral("%1%2:%3").arg(prefix, mins, secs);
}

// Drops one leading zero from a minutes-and-seconds text and keeps the prefix: "-07:05" becomes
// "-7:05" and "12:30" is unchanged. "1:02:05" is also unchanged, because its length is not 5.
QString PlayerView::withoutLeadingZero(const QString &time)
{
    const qsizetype prefix = time.startsWith(kRemainingPrefix) ? kRemainingPrefix.size() : 0;
    // "mm:ss" after the prefix: two digits, then the colon.
    if (time.size() == prefix + 5 && time.at(prefix) == u'0' && time.at(prefix + 2) == u':') {
        return time.left(prefix) + time.mid(prefix + 1);
    }
    return time;
}

void PlayerView::updateTimerField(int seconds, TimeField field, const QString &prefix)
{
    const QString text = timerText(seconds, prefix);
    // A reference lets one path serve either field; an unchanged text returns early, so repeated
    // engine reports with the same second emit nothing.
    QString &target = field == TimeField::TimeLeft ? m_timeLeft : m_timeLost;
    if (target == text) {
        return;
    }
    target = text;
    emit(field == TimeField::TimeLeft ? timeLeftChanged() : timeLostChanged());
}

int PlayerView::wholeSeconds(double seconds)
{
    // Toward zero; what no int can hold (or NaN) is clamped so the texts stay sane.
    if (std::isnan(seconds)) {
        return 0;
    }
    const double limit = std::numeric_limits<int>::max();
    // Clamping before the conversion keeps it within int range. For example, 1e12 gives INT_MAX
    // and -2.7 truncates to -2.
    return int(std::trunc(std::clamp(seconds, -limit, limit)));
}

void PlayerView::showTimes(double elapsed, double length)
{
    updateTimerField(wholeSeconds(length - elapsed), TimeField::TimeLeft, kRemainingPrefix);
    updateTimerField(wholeSeconds(elapsed), TimeField::TimeLost, QString());
}

void PlayerView::setProgress(qreal fraction, int animationMs)
{
    // A NaN fraction reads as 0, and values outside 0..1 are pinned; for example, 1.3 becomes 1.
    if (std::isnan(fraction)) {
        fraction = 0;
    }
    fraction = std::clamp<qreal>(fraction, 0, 1);
    // The duration first: the view reads it when the fill starts to move.
    if (m_progressAnimationMs != animationMs) {
        m_progressAnimationMs = animationMs;
        emit progressAnimationChanged();
    }
    if (m_progress != fraction) {
        m_progress = fraction;
        emit progressChanged();
    }
}

void PlayerView::setUpdateLocked(bool locked)
{
    if (m_updateLocked != locked) {
        m_updateLocked = locked;
        emit updateLockedChanged();
    }
}

void PlayerView::setRepeatOn(bool on)
{
    if (m_repeatOn != on) {
        m_repeatOn = on;
        emit repeatChanged();
    }
}

void PlayerView::setCurrentPlaying(const AudioPtr &audio)
{
    m_currentAudio = audio;
    AudioSession::instance().setCategory(AudioSession::CategoryPlayback);
    // A new track starts the fill at zero, the remaining time at its full duration and the elapsed
    // time at zero. A null track gives empty texts and "-00:00".
    setProgress(0, ResetAnimationMs);
    m_artist = audio ? displayLine(audio->artist()) : QString();
    m_title = audio ? displayLine(audio->title()) : QString();
    emit trackChanged();
    updateTimerField(audio ? audio->duration() : 0, TimeField::TimeLeft, kRemainingPrefix);
    updateTimerField(0, TimeField::TimeLost, QString());
}

void PlayerView::updatePlayIcon(bool playing)
{
    if (m_playing != playing) {
        m_playing = playing;
        emit playingChanged();
    }
}

QUrl PlayerView::playImage() const
{
    return m_playing ? image("pause") : image("play");
}

QUrl PlayerView::repeatImage() const
{
    return m_repeatOn ? image("repeat_small_selected") : image("repeat_small");
}

void PlayerView::updateCurrentTime(float currentTime, float duration)
{
    if (m_updateLocked) {
        return; // the fill follows the finger
    }
    // A duration of zero or less gives a fraction of 0 instead of dividing by it.
    setProgress(duration > 0 ? qreal(currentTime) / qreal(duration) : 0, ProgressAnimationMs);
    showTimes(currentTime, duration);
}

void PlayerView::showWithDuration(double seconds, bool show)
{
    AudioSession::instance().setCategory(show ? AudioSession::CategoryPlayback
                                              : AudioSession::CategoryAmbient);
    if (show) {
        // The switch shows the stored value: a sign-out in between removes it.
        setRepeatOn(UserLogic::instance().currentUser().boolForKey(kRepeatKey));
    }
    // Seconds become whole milliseconds, and negatives become 0; for example, 0.25 becomes 250.
    const int ms = std::max(0, int(std::lround(seconds * 1000)));
    if (m_showAnimationMs != ms) {
        m_showAnimationMs = ms;
        emit showAnimationChanged();
    }
    if (m_showed != show) {
        m_showed = show;
        emit showedChanged();
    }
    // The panel's height while shown, 0 while hidden.
    const qreal inset = show ? panelHeight() : 0;
    if (m_contentTopInset != inset) {
        m_contentTopInset = inset;
        emit contentTopInsetChanged();
    }
    // The list under the panel starts its rows below it.
    if (m_tableView) {
        m_tableView->setProperty("contentTopInset", inset);
    }
    // Emitted on every call, even when nothing above changed.
    emit insetsApplied();
}

void PlayerView::stop()
{
    handleSwipeUpFrom();
}

void PlayerView::handleSingleTap()
{
    if (m_delegate) {
        m_delegate->playerDidPlayOrPause();
    }
}

void PlayerView::setPlayer(AudioPlayer *player)
{
    if (m_player) {
        disconnect(m_player, &AudioPlayer::volumeChanged, this, &PlayerView::volumeChanged);
    }
    m_player = player;
    if (m_player) {
        connect(m_player, &AudioPlayer::volumeChanged, this, &PlayerView::volumeChanged);
    }
    // Emitted even for the same engine so the view reads the volume again; with no engine, the
    // volume reads 1.0.
    emit volumeChanged();
}

double PlayerView::volume() const
{
    return m_player ? m_player->volume() : 1.0;
}

void PlayerView::changeVolume(double level)
{
    if (m_player) {
        m_player->setVolume(level);
    }
}

void PlayerView::volumeUp()
{
    // The step is pinned to 0..1 before it reaches the engine.
    changeVolume(std::min(1.0, volume() + VolumeStep));
}

void PlayerView::volumeDown()
{
    changeVolume(std::max(0.0, volume() - VolumeStep));
}

void PlayerView::repeatTap()
{
    // Toggles the stored value, not m_repeatOn; the two can differ after a sign-out until the
    // panel is shown again.
    setRepeat(!UserLogic::instance().currentUser().boolForKey(kRepeatKey));
}

void PlayerView::setRepeat(bool on)
{
    Preferences &prefs = UserLogic::instance().currentUser();
    // The preference first: whoever hears of the change reads the new value.
    prefs.setBool(kRepeatKey, on);
    setRepeatOn(on);
    // A failed write is only logged; the switch keeps the new value in memory.
    if (!prefs.synchronize()) {
        qWarning("PlayerView: the repeat switch could not be written to disk");
    }
}

void PlayerView::longTapRecognizer(GestureState state, qreal x, qreal areaWidth)
{
    if (state == GestureCancelled) {
        // Only a press that ends normally seeks.
        setUpdateLocked(false);
        return;
    }
    setUpdateLocked(true);
    // The finger's x as a fraction of the area, or 0 for an empty width. For example, x 150 in a
    // 300-wide area is 0.5, which on a 240-second track shows 120 seconds elapsed.
    const qreal r = areaWidth > 0 ? x / areaWidth : 0;
    setProgress(r, 0);
    const double length = m_currentAudio ? m_currentAudio->duration() : 0;
    showTimes(r * length, length);
    // Presses that begin or move only redraw; the lock stays on until the press ends.
    if (state != GestureEnded) {
        return;
    }
    setUpdateLocked(false);
    // The seek uses the loaded item's own length, not the catalogue duration used for the texts
    // above.
    const MediaPlayerItemPtr item = m_player ? m_player->player()->currentItem() : nullptr;
    const double itemLength = item ? item->duration().seconds() : std::nan("");
    if (std::isnan(itemLength)) {
        qInfo("PlayerView: scrub ended with no media loaded; no seek");
        return;
    }
    // Beyond either end the fill stops at the edge; so does the seek.
    m_player->seekTo(float(std::clamp<qreal>(r, 0, 1) * itemLength));
}

void PlayerView::seekBy(double seconds)
{
    if (!m_player || m_updateLocked) {
        return; // nothing to move, or a scrub holds the place
    }
    const double length = m_player->loadedDuration();
    if (std::isnan(length)) {
        qInfo("PlayerView: seek ignored, no track with a known length is loaded");
        return;
    }
    const double now = m_player->player()->currentTime().seconds();
    // A NaN current time reads as 0. For example, at 100 of 180 seconds, +90 stops at 180; at 10
    // seconds, -30 stops at 0.
    const double target = std::clamp((std::isnan(now) ? 0.0 : now) + seconds, 0.0, length);
    m_player->seekToPosition(target);
    // Shows the target at once instead of waiting for the engine's next report.
    updateCurrentTime(float(target), float(length));
}

void PlayerView::handleSwipeUpFrom()
{
    // The panel hides first, then the delegate hears of the stop.
    showWithDuration(StopHideDuration, false);
    if (m_delegate) {
        m_delegate->playerDidStop();
    }
}

void PlayerView::handleSwipeRight()
{
    if (m_delegate) {
        // A right swipe asks for the next track, a left swipe for the previous one; both count as
        // the user's request.
        m_delegate->needAudioToPlay(true);
    }
}

void PlayerView::handleSwipeLeft()
{
    if (m_delegate) {
        m_delegate->needPrevToPlay(true);
    }
}

} // namespace tunebox
