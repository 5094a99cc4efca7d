#pragma once

#include "catalogue/Audio.h"
#include "playback/AudioPlayer.h"
#include "playback/PlayOrder.h"
#include "ui/AudioPlayerViewDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <memory>

namespace tunebox {

// The player panel: the strip, one row high, that slides down over the top of the track list
// while a track is loaded. It shows the track's title and artist, the elapsed and remaining
// time and a progress fill; a play/pause button on the left, a repeat switch on the right.
// Swipes skip to the next or previous track or stop; a press held on the middle scrubs.
//
// It decides nothing about playback: gestures go to the delegate (the main screen), and the
// owner passes on what the engine reports (setCurrentPlaying, updatePlayIcon,
// updateCurrentTime). Only two things are done here: a finished scrub seeks the engine, and
// the repeat switch writes the "repeat" preference. Showing and hiding also set the audio
// session's category, and the list under the panel reads its top inset from contentTopInset.
//
// The QML view (PlayerView.qml) draws these properties and forwards gestures to the handlers
// below; the fill is a fraction of the middle area, so the panel follows its view's width.
// Main thread only.
class PlayerView : public QObject, public PlayerPanel
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PlayerViewController)
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString artist READ artist NOTIFY trackChanged)
    Q_PROPERTY(QString title READ title NOTIFY trackChanged)
    Q_PROPERTY(QString timeLeft READ timeLeft NOTIFY timeLeftChanged)
    Q_PROPERTY(QString timeLost READ timeLost NOTIFY timeLostChanged)
    // The same two times as the rows write lengths, without the minutes' leading zero
    // ("1:37", "-0:59", "1:02:03"): the player bar's.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY timeLostChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY timeLeftChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int progressAnimationMs READ progressAnimationMs NOTIFY progressAnimationChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(QUrl playImage READ playImage NOTIFY playingChanged)
    Q_PROPERTY(bool repeatOn READ repeatOn NOTIFY repeatChanged)
    Q_PROPERTY(QUrl repeatImage READ repeatImage NOTIFY repeatChanged)
    Q_PROPERTY(bool showed READ isShowed NOTIFY showedChanged)
    Q_PROPERTY(int showAnimationMs READ showAnimationMs NOTIFY showAnimationChanged)
    Q_PROPERTY(qreal contentTopInset READ contentTopInset NOTIFY contentTopInsetChanged)
    Q_PROPERTY(bool updateLocked READ updateLocked NOTIFY updateLockedChanged)
    Q_PROPERTY(int panelHeight READ panelHeight CONSTANT)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)

public:
    // The states of a press-and-hold as the view reports them.
    enum GestureState { GestureBegan, GestureChanged, GestureEnded, GestureCancelled };
    Q_ENUM(GestureState)
    enum class TimeField { TimeLeft, TimeLost };

    // Durations of the slide, in seconds: showing, hiding at the owner's request, and hiding
    // after a swipe up or stop().
    static constexpr double ShowDuration = 0.2;
    static constexpr double HideDuration = 0.1;
    static constexpr double StopHideDuration = 0.2;
    // Animation of the fill: a progress report, and the reset for a new track.
    static constexpr int ProgressAnimationMs = 100;
    static constexpr int ResetAnimationMs = 200;
    // A press of the volume keys moves the level by this much.
    static constexpr double VolumeStep = 0.05;

    explicit PlayerView(QObject *parent = nullptr);

    // The owner's side.
    AudioPtr currentAudio() const override { return m_currentAudio; }
    // Only the field; the owner clears it when playback stops (hiding keeps it).
    void setCurrentAudio(const AudioPtr &audio) { m_currentAudio = audio; }
    AudioPlayer *player() const override { return m_player; }
    void setPlayer(AudioPlayer *player);
    std::shared_ptr<AudioPlayerViewDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<AudioPlayerViewDelegate> delegate);
    // The list whose "contentTopInset" follows the panel; when the panel is shown it is shown
    // again so that the new list gets the inset (insetsApplied).
    QObject *tableView() const { return m_tableView; }
    Q_INVOKABLE void setAndUpdateTableView(QObject *tableView);

    // A track was chosen (and again when its address is ready): show it from the start.
    void setCurrentPlaying(const AudioPtr &audio);
    // The engine's play state: the button shows "pause" while playing, "play" otherwise.
    void updatePlayIcon(bool playing);
    // The engine's position report (elapsed and length in seconds). Ignored while a scrub
    // holds the panel.
    void updateCurrentTime(float currentTime, float duration);
    // Writes `seconds` (whole, negative counts as 0) into a time text with the prefix.
    void updateTimerField(int seconds, TimeField field, const QString &prefix);
    // "mm:ss", or "h:mm:ss" from one hour on, after the prefix.
    static QString timerText(int seconds, const QString &prefix);

    // Slides the panel in or out over `seconds`; sets the audio category (playback while
    // shown, ambient while hidden) and the list's top inset, every time.
    Q_INVOKABLE void showWithDuration(double seconds, bool show);
    bool isShowed() const { return m_showed; }
    // Hides the panel (0.2 s) and then tells the delegate playerDidStop.
    void stop() override;

    // Gesture handlers (the QML view calls them).
    Q_INVOKABLE void handleSingleTap(); // play button
    Q_INVOKABLE void repeatTap();       // repeat switch
    // Sets the repeat switch and stores the "repeat" preference (the desktop's media controls).
    void setRepeat(bool on);
    // Press-and-hold on the middle area: x in the area's coordinates, its width.
    Q_INVOKABLE void longTapRecognizer(tunebox::PlayerView::GestureState state, qreal x,
                                       qreal areaWidth);
    // Moves playback by `seconds` from where it is (the player bar's scrub line by keyboard),
    // as the media controls' seek does; the times and the fill show the new place at once.
    Q_INVOKABLE void seekBy(double seconds);
    // The volume control (its slider: a level 0..1 on the cubic scale) and its keys.
    Q_INVOKABLE void changeVolume(double level);
    Q_INVOKABLE void volumeUp();
    Q_INVOKABLE void volumeDown();
    Q_INVOKABLE void handleSwipeUpFrom();
    Q_INVOKABLE void handleSwipeRight();
    Q_INVOKABLE void handleSwipeLeft();

    // Read by the view.
    QString artist() const { return m_artist; }
    QString title() const { return m_title; }
    QString timeLeft() const { return m_timeLeft; }
    QString timeLost() const { return m_timeLost; }
    QString elapsedText() const { return withoutLeadingZero(m_timeLost); }
    QString remainingText() const { return withoutLeadingZero(m_timeLeft); }
    // "03:07" reads "3:07", "-00:09" reads "-0:09"; a text with hours stays as it is.
    static QString withoutLeadingZero(const QString &time);
    qreal progress() const { return m_progress; } // the fill, 0..1 of the middle area
    int progressAnimationMs() const { return m_progressAnimationMs; }
    bool isPlaying() const { return m_playing; }
    QUrl playImage() const;
    bool repeatOn() const { return m_repeatOn; }
    QUrl repeatImage() const;
    int showAnimationMs() const { return m_showAnimationMs; }
    qreal contentTopInset() const { return m_contentTopInset; }
    bool updateLocked() const { return m_updateLocked; }
    static int panelHeight();
    double volume() const; // the engine's level; 1 without an engine

signals:
    void trackChanged();
    void timeLeftChanged();
    void timeLostChanged();
    void progressChanged();
    void progressAnimationChanged();
    void playingChanged();
    void repeatChanged();
    void showedChanged();
    void showAnimationChanged();
    void contentTopInsetChanged();
    void updateLockedChanged();
    void volumeChanged();
    // After every show or hide, also when nothing changed: the list re-applies its inset and
    // scrolls its selected row into view with the least movement, without animation.
    void insetsApplied();

private:
    void setProgress(qreal fraction, int animationMs);
    void setUpdateLocked(bool locked);
    void setRepeatOn(bool on);
    // The elapsed and remaining texts for `elapsed` of `length` seconds, each truncated.
    void showTimes(double elapsed, double length);
    static int wholeSeconds(double seconds);

    AudioPtr m_currentAudio;
    std::shared_ptr<AudioPlayerViewDelegate> m_delegate;
    QPointer<QObject> m_tableView;
    QPointer<AudioPlayer> m_player;
    bool m_updateLocked = false;
    QString m_artist;
    QString m_title;
    QString m_timeLeft;
    QString m_timeLost;
    qreal m_progress = 0;
    int m_progressAnimationMs = 0;
    bool m_playing = true; // built showing "pause": it is made for a track about to play
    bool m_repeatOn = false;
    bool m_showed = false;
    int m_showAnimationMs = 0;
    qreal m_contentTopInset = 0;
};

} // namespace tunebox
